#pragma once

#include <QChar>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <memory>

namespace lumo {

struct CycleRow;
class FileSyncer;

// How a recording writes its numbers, so that a spreadsheet opens it without asking: where the
// decimal separator is a comma, fields are separated by ";" and numbers written with ","; anywhere
// else by "," and with ".".
struct CsvFormat {
    QChar field = QLatin1Char(',');
    QChar decimal = QLatin1Char('.');

    static CsvFormat forLocale(const QLocale& locale = QLocale());
};

// One field by RFC 4180: in double quotes, with each quote doubled, when it holds the field
// separator, a quote, CR or LF; as it is otherwise.
QString CsvField(const QString& text, QChar separator);
// The columns of a recording, joined into one line (no line ending).
QStringList CsvColumns();
QString CsvHeader(const CsvFormat& format);
// One row: local date and time with milliseconds (ISO 8601), seconds since `startMonotonicMs`
// (the row's monotonic clock), the reading as shown, the raw input, the DAC code, the output
// current in mA, the 4 mA and 20 mA points, the decimal point position, the input mode. A value
// the row does not have is an empty field. No line ending.
QString CsvLine(const CycleRow& row, qint64 startMonotonicMs, const CsvFormat& format);

// A recording file: UTF-8 with a byte order mark, the header, then one line per row, each line
// ending in CR LF. Every line goes to the system at once (no buffer in the program), and is
// then synced to the disk on a thread of its own, so a crash loses nothing written and a power
// cut at most the last lines; the GUI thread never waits for the disk. After a failure the file
// is closed with everything written before it kept, and errorString() says what went wrong.
//
// Another program may write into the same file: each line is added at the file's end in one
// write, under an exclusive advisory lock (flock) held for that write only, so that two
// recordings interleave whole lines. When a line goes in only in part (a full disk), its part is
// cut off again only while the file still ends with it; what anybody else wrote is never cut.
class CsvRecordFile {
public:
    explicit CsvRecordFile(const CsvFormat& format = CsvFormat::forLocale());
    ~CsvRecordFile();
    CsvRecordFile(const CsvRecordFile&) = delete;
    CsvRecordFile& operator=(const CsvRecordFile&) = delete;

    // Creates or empties the file and writes the byte order mark and the header. Seconds count
    // from `startMonotonicMs`. False when it cannot be opened or written.
    bool open(const QString& path, qint64 startMonotonicMs);
    // Opens the file for adding rows at its end, creating it when missing; the byte order mark
    // and the header are written only into an empty file (or a device, a pipe). Whether the rows
    // fit a file that holds some already is the caller's to check.
    bool openAppending(const QString& path, qint64 startMonotonicMs);
    // Appends one row. False (and closed) when it cannot be written.
    bool append(const CycleRow& row);
    // Waits for the last sync. False when a sync had failed.
    bool close();

    bool isOpen() const { return fd_ >= 0; }
    int rows() const { return rows_; }
    QString path() const { return path_; }
    QString errorString() const { return error_; }
    const CsvFormat& format() const { return format_; }

private:
    bool open(const QString& path, qint64 startMonotonicMs, bool append);
    bool write(const QByteArray& bytes);
    bool fail(int error);
    void closeFile();

    CsvFormat format_;
    QString path_;
    int fd_ = -1;
    bool regular_ = false; // a plain file, not a device or a pipe
    std::unique_ptr<FileSyncer> syncer_;
    qint64 start_ = 0;
    int rows_ = 0;
    QString error_;
};

} // namespace lumo

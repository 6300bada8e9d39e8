/*
 * Turns completed poll cycles into CSV text and appends it to a recording file. CsvHeader and
 * CsvLine each build one line, passing every field through CsvField and writing numbers with the
 * format's decimal. CsvRecordFile writes the header on open, then one line per append() call.
 * write() hands each line to the platform append and then asks the FileSyncer for a sync. Any
 * failure ends in closeFile(), which keeps the first error and sets fd_ to -1, so later appends
 * return false until the next open.
 */
#include "record/CsvWriter.h"

#include "platform/AppendLine.h"
#include "platform/Files.h"
#include "record/CycleRecord.h"
#include "record/FileSyncer.h"

#include <cstring>

namespace lumo {

namespace {

const char Bom[] = "\xEF\xBB\xBF";
const char LineEnd[] = "\r\n";

QString SystemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString Number(double value, const CsvFormat& f)
{
    // The shortest text that reads back as the same number; never an exponent in this range.
    QString text = QString::number(value, 'f', 12);
    // Trimming only after a point keeps the zeros of a whole number: 12.5 gives 12.500000000000
    // and then 12.5, and 3.0 gives 3.000000000000 and then 3.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    // With the comma format 12.5 becomes 12,5; fields are then separated by ';', so such a number
    // needs no quotes.
    if (f.decimal != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), f.decimal);
    return text;
}

template <class T> QString Whole(const std::optional<T>& v)
{
    return v ? QString::number(*v) : QString();
}

// A stored -125 is written as -12.5.
QString Tenths(const std::optional<int16_t>& v, const CsvFormat& f)
{
    return v ? Number(*v / 10.0, f) : QString();
}

} // namespace

CsvFormat CsvFormat::forLocale(const QLocale& locale)
{
    if (locale.decimalPoint() == QLatin1String(","))
        return {QLatin1Char(';'), QLatin1Char(',')};
    return {QLatin1Char(','), QLatin1Char('.')};
}

QString CsvField(const QString& text, QChar separator)
{
    const bool quote = text.contains(separator) || text.contains(QLatin1Char('"')) ||
                       text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
    if (!quote)
        return text;
    QString quoted = text;
    // Example: the text a"b becomes "a""b", with the quote doubled and the whole field wrapped in
    // quotes.
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QStringList CsvColumns()
{
    return {QStringLiteral("Дата и время"),
            QStringLiteral("Время, с"),
            QStringLiteral("На входе"),
            QStringLiteral("Код входа"),
            QStringLiteral("Код ЦАП"),
            QStringLiteral("На выходе, мА"),
            QStringLiteral("4 мА"),
            QStringLiteral("20 мА"),
            QStringLiteral("Позиция запятой"),
            QStringLiteral("Режим входа")};
}

QString CsvHeader(const CsvFormat& format)
{
    QStringList fields;
    for (const QString& column : CsvColumns())
        fields << CsvField(column, format.field);
    return fields.join(format.field);
}

// Seconds come from the monotonic clock, so a change of the wall clock during a recording does not
// bend them: a row 1500 ms after the start gives 1.5. A missing value becomes an empty field, so
// every line keeps the header's ten columns.
QString CsvLine(const CycleRow& row, qint64 startMonotonicMs, const CsvFormat& f)
{
    const auto current = row.currentMa();
    const QStringList fields = {
        row.time.toString(Qt::ISODateWithMs),
        Number((row.monotonicMs - startMonotonicMs) / 1000.0, f),
        row.readingText(f.decimal),
        Whole(row.rawInput()),
        Whole(row.dacCode()),
        current ? Number(*current, f) : QString(),
        Tenths(row.point4mATenths(), f),
        Tenths(row.point20mATenths(), f),
        Whole(row.pointPosition()),
        row.inputMode,
    };
    QStringList out;
    out.reserve(fields.size());
    for (const QString& field : fields)
        out << CsvField(field, f.field);
    return out.join(f.field);
}

CsvRecordFile::CsvRecordFile(const CsvFormat& format) : format_(format) {}

CsvRecordFile::~CsvRecordFile() { close(); }

bool CsvRecordFile::open(const QString& path, qint64 startMonotonicMs)
{
    return open(path, startMonotonicMs, false);
}

bool CsvRecordFile::openAppending(const QString& path, qint64 startMonotonicMs)
{
    return open(path, startMonotonicMs, true);
}

bool CsvRecordFile::open(const QString& path, qint64 startMonotonicMs, bool append)
{
    // A file still open is synced and closed first, and its error is then cleared, so
    // errorString() speaks only of this open.
    close();
    error_.clear();
    rows_ = 0;
    start_ = startMonotonicMs;
    path_ = path;
    // Always at the end, so that another writer's lines are never written over; a fifo nobody
    // reads fails at once instead of holding the program.
    const platform::OpenedFile opened = platform::OpenRecording(path, !append);
    fd_ = opened.fd;
    if (fd_ < 0)
        return fail(opened.error);
    regular_ = platform::IsRegularFile(fd_);
    syncer_ = std::make_unique<FileSyncer>(fd_);
    const QByteArray header = QByteArray(Bom) + CsvHeader(format_).toUtf8() + LineEnd;
    // A device or a pipe has no size to check, so it gets the header on every open, without a
    // lock.
    if (!regular_)
        return write(header);
    platform::LineLock lock(fd_, true);
    // Only into an empty file, checked under the lock: two recordings started at once into one
    // new file write one header.
    if (platform::FileSize(fd_) > 0)
        return true;
    return write(header);
}

bool CsvRecordFile::append(const CycleRow& row)
{
    if (fd_ < 0)
        return false;
    // The lock is taken only on a plain file and lasts until the function returns.
    platform::LineLock lock(fd_, regular_);
    if (!write(CsvLine(row, start_, format_).toUtf8() + LineEnd))
        return false;
    // Only lines that went in whole are counted.
    ++rows_;
    return true;
}

bool CsvRecordFile::write(const QByteArray& bytes)
{
    // No half line at the end of the file.
    if (const int error = platform::AppendWhole(fd_, bytes, regular_))
        return fail(error);
    // A failed background sync is noticed on the next write, after that write's line went in, and
    // it closes the file.
    const QString syncError = syncer_->error();
    if (!syncError.isEmpty()) {
        error_ = syncError;
        closeFile();
        return false;
    }
    syncer_->request();
    return true;
}

bool CsvRecordFile::fail(int error)
{
    error_ = SystemText(error);
    closeFile();
    return false;
}

void CsvRecordFile::closeFile()
{
    // The syncer is finished before the descriptor is closed, since the descriptor must stay open
    // until finish() returns. An error already kept wins over one from the sync or the close.
    if (syncer_) {
        const QString syncError = syncer_->finish();
        if (error_.isEmpty())
            error_ = syncError;
    }
    syncer_.reset();
    if (fd_ >= 0) {
        const int error = platform::CloseFile(fd_);
        if (error && error_.isEmpty())
            error_ = SystemText(error);
    }
    fd_ = -1;
}

bool CsvRecordFile::close()
{
    // Also false after a write had failed and closed the file, since error_ lasts until the next
    // open.
    if (fd_ >= 0)
        closeFile();
    return error_.isEmpty();
}

} // namespace lumo

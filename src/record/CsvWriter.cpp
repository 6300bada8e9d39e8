#include "record/CsvWriter.h"

#include "record/CycleRecord.h"
#include "record/FileSyncer.h"

#include <cerrno>
#include <cstring>

namespace lumo {

namespace {

const char Bom[] = "\xEF\xBB\xBF";
const char LineEnd[] = "\r\n";

// Why a write just failed: the system's own message, in the user's language, while errno tells;
// the file's error text otherwise.
QString WriteError(const QFile& file)
{
    const int error = errno;
    return error ? QString::fromLocal8Bit(std::strerror(error)) : file.errorString();
}

QString Number(double value, const CsvFormat& f)
{
    // The shortest text that reads back as the same number; never an exponent in this range.
    QString text = QString::number(value, 'f', 12);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    if (f.decimal != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), f.decimal);
    return text;
}

template <class T> QString Whole(const std::optional<T>& v)
{
    return v ? QString::number(*v) : QString();
}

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
    close();
    error_.clear();
    rows_ = 0;
    start_ = startMonotonicMs;
    file_.setFileName(path);
    const QIODevice::OpenMode mode =
        append ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate;
    if (!file_.open(mode | QIODevice::Unbuffered))
        return fail(file_.errorString());
    syncer_ = std::make_unique<FileSyncer>(file_.handle());
    if (append && !file_.isSequential() && file_.size() > 0)
        return true;
    errno = 0;
    if (file_.write(Bom, sizeof(Bom) - 1) != sizeof(Bom) - 1)
        return fail(WriteError(file_));
    return write(CsvHeader(format_));
}

bool CsvRecordFile::append(const CycleRow& row)
{
    if (!file_.isOpen())
        return false;
    if (!write(CsvLine(row, start_, format_)))
        return false;
    ++rows_;
    return true;
}

bool CsvRecordFile::write(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + LineEnd;
    const qint64 before = file_.pos();
    errno = 0;
    if (file_.write(bytes) != bytes.size()) {
        const QString why = WriteError(file_);
        // No half line at the end of the file: cut back to the last whole one where possible.
        file_.resize(before);
        return fail(why);
    }
    const QString syncError = syncer_->error();
    if (!syncError.isEmpty())
        return fail(syncError);
    syncer_->request();
    return true;
}

bool CsvRecordFile::fail(const QString& why)
{
    error_ = why;
    if (syncer_)
        syncer_->finish();
    syncer_.reset();
    file_.close();
    return false;
}

bool CsvRecordFile::close()
{
    if (!file_.isOpen())
        return error_.isEmpty();
    const QString syncError = syncer_ ? syncer_->finish() : QString();
    syncer_.reset();
    file_.close();
    if (!syncError.isEmpty())
        error_ = syncError;
    return error_.isEmpty();
}

} // namespace lumo

#include "cli/Cycles.h"

#include "cli/Exit.h"
#include "cli/Options.h"
#include "cli/Output.h"
#include "cli/Session.h"
#include "cli/UserFile.h"
#include "cli/Values.h"
#include "common/MonotonicClock.h"
#include "platform/Files.h"
#include "poll/Readings.h"
#include "record/CsvWriter.h"
#include "record/CycleRecord.h"

#include <QFile>
#include <QJsonValue>
#include <QLocale>

#include <cerrno>
#include <optional>

namespace lumo::cli {

namespace {

template <class T> QJsonValue Json(const std::optional<T>& v)
{
    return v ? QJsonValue(double(*v)) : QJsonValue(QJsonValue::Null);
}

std::optional<double> Point(const std::optional<int16_t>& tenths)
{
    if (!tenths)
        return std::nullopt;
    return *tenths / 10.0;
}

// One cycle, the columns of the recording under stable names; null for what was not answered.
QJsonObject RowJson(const CycleRow& r, qint64 startMs, const QStringList& modes)
{
    const int mode = r.inputMode.isEmpty() ? -1 : modes.indexOf(r.inputMode);
    return {
        {"time", r.time.toString(Qt::ISODateWithMs)},
        {"seconds", (r.monotonicMs - startMs) / 1000.0},
        {"input", Json(r.reading())},
        {"input_text",
         r.rawInput() ? QJsonValue(r.readingText(QLatin1Char(','))) : QJsonValue(QJsonValue::Null)},
        {"input_raw", Json(r.rawInput())},
        {"dac_code", Json(r.dacCode())},
        {"output_ma", Json(r.currentMa())},
        {"point_4ma", Json(Point(r.point4mATenths()))},
        {"point_20ma", Json(Point(r.point20mATenths()))},
        {"decimal_point", Json(r.pointPosition())},
        {"mode", mode >= 0 ? QJsonValue(mode) : QJsonValue(QJsonValue::Null)},
        {"mode_name", r.inputMode.isEmpty() ? QJsonValue(QJsonValue::Null) : r.inputMode},
    };
}

// What a cycle did not answer, by the window's captions.
QStringList Missing(const CycleRow& r)
{
    const char* const captions[RecordSlots] = {"На входе", "На выходе", "4 мА", "20 мА",
                                               "Позиция запятой"};
    QStringList missing;
    for (int i = 0; i < RecordSlots; ++i)
        if (!r.values[i])
            missing << QString::fromUtf8(captions[i]);
    return missing;
}

// The cycle as the main window shows it.
void PrintRow(const CycleRow& r, const QStringList& modes, int modeIndex)
{
    const QString none = QStringLiteral("—");
    const auto shown = [&](const auto& v, auto text) { return v ? text(*v) : none; };
    // One decimal separator, the system's, for both; the current with the four decimals the
    // window shows.
    const QChar decimal = QLocale().decimalPoint().at(0);
    PrintLine(QStringLiteral("На входе: %1").arg(r.rawInput() ? r.readingText(decimal) : none));
    PrintLine(QStringLiteral("На выходе: %1").arg(shown(r.values[1], [decimal](int32_t v) {
        return FormatOutputCurrent(v, QLatin1Char(',')).replace(QLatin1Char(','), decimal) +
               QStringLiteral(" мА");
    })));
    const auto point = [](int32_t v) { return lumo::PointText(v); };
    PrintLine(QStringLiteral("4 мА: %1").arg(shown(r.values[2], point)));
    PrintLine(QStringLiteral("20 мА: %1").arg(shown(r.values[3], point)));
    PrintLine(QStringLiteral("Позиция запятой: %1").arg(shown(r.pointPosition(), [](uint16_t v) {
        return QString::number(v);
    })));
    PrintLine(QStringLiteral("Режим входа: %1").arg(ModeText(modes, modeIndex)));
}

// A recording file watch may add rows to: a new or empty file, a device or a pipe, or a
// recording whose header is the one these rows go under and whose last line is whole. Anything
// else is refused (ExitFile): its lines would be lost or mixed with rows of other columns.
void CheckRecording(const QString& path, const CsvFormat& format)
{
    const auto refuse = [&](const QString& why) {
        return Failure{ExitFile, QStringLiteral("файл записи %1: %2").arg(path, why)};
    };
    switch (KindOf(path)) {
    case FileKind::Missing:
        return;
    case FileKind::Directory:
        throw refuse(QStringLiteral("это папка"));
    case FileKind::Unreachable:
        throw refuse(SystemError(ELOOP));
    case FileKind::Stream: {
        // A fifo is not opened to try it: closing it again would end its reader's input (a
        // reader such as cat stops at the first end of file). The open that follows says why it
        // cannot be written.
        if (platform::TypeAt(path) == platform::PathType::Fifo)
            return;
        const QString why = CheckWritableStream(path);
        if (!why.isEmpty())
            throw refuse(QStringLiteral("не открывается: %1").arg(why));
        return;
    }
    case FileKind::Regular:
        break;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return; // the open for writing says why
    if (f.size() == 0)
        return;
    const QByteArray header = "\xEF\xBB\xBF" + CsvHeader(format).toUtf8() + "\r\n";
    if (f.read(header.size()) != header)
        throw refuse(QStringLiteral("первая строка — не заголовок записи с этими столбцами и "
                                    "разделителями; строки добавляются только к такой записи. "
                                    "Укажите новый файл"));
    f.seek(f.size() - 2);
    if (f.read(2) != "\r\n")
        throw refuse(QStringLiteral("последняя строка не закончена; строки добавляются только к "
                                    "записи из целых строк"));
}

Failure LineLost(const Session& s) { return {ExitNoAnswer, s.lostText()}; }

} // namespace

int Read(const Options& o)
{
    auto s = StartSession(o, 0);
    CycleCollector cycles(s->ctx);
    Listening listening(s->hub, cycles);
    // The first cycle after connecting starts at slot 1; the first whole one follows it.
    std::optional<CycleRow> row;
    cycles.setOnRow([&](const CycleRow& r) {
        if (r.continuous && !row)
            row = r;
    });
    s->connect();
    const qint64 start = MonotonicNowMs();
    s->waitFor([&] { return row.has_value() || s->lineLost(); }, 3 * s->cycleBoundMs());
    s->throwIfInterrupted();
    if (!row)
        throw s->lineLost()
            ? LineLost(*s)
            : Failure{ExitNoAnswer, QStringLiteral("прибор на %1 не закончил ни одного цикла "
                                                   "опроса: проверьте кабель и питание")
                                        .arg(s->portPath())};

    const QStringList modes = s->view.inputModes();
    if (o.json) {
        QJsonObject r = RowJson(*row, start, modes);
        const QJsonObject where = s->where();
        for (auto it = where.begin(); it != where.end(); ++it)
            r.insert(it.key(), it.value());
        PrintJson(r);
    } else {
        PrintRow(*row, modes, s->inputMode());
    }
    QStringList missing = Missing(*row);
    // The connect reads the mode; a connect that could not leaves it unknown.
    if (s->inputMode() < 0)
        missing << QStringLiteral("Режим входа");
    if (!missing.isEmpty())
        throw Failure{ExitNoAnswer, QStringLiteral("прибор на %1 не ответил на чтение: %2")
                                        .arg(s->portPath(), missing.join(QStringLiteral(", ")))};
    return ExitOk;
}

int Watch(const Options& o)
{
    constexpr int WindowPeriodMs = 500;
    auto s = StartSession(o, WindowPeriodMs);
    CycleCollector cycles(s->ctx);
    Listening listening(s->hub, cycles);
    s->connect();

    const CsvFormat format = CsvFormat::forLocale();
    const qint64 start = MonotonicNowMs();
    CsvRecordFile file(format);
    if (!o.csv.isEmpty()) {
        CheckRecording(o.csv, format);
        if (!file.openAppending(o.csv, start))
            throw Failure{
                ExitFile,
                QStringLiteral("файл записи %1 не открывается: %2").arg(o.csv, file.errorString())};
    }
    if (!o.json)
        PrintLine(CsvHeader(format));

    int rows = 0;
    bool first = true;
    bool lastSilent = false; // the last row printed holds no value: the device did not answer
    std::optional<Failure> failure;
    const QStringList modes = s->view.inputModes();
    cycles.setOnRow([&](const CycleRow& r) {
        // The cycle under way when polling began starts at slot 1: not a whole cycle.
        const bool partial = first && !r.continuous;
        first = false;
        if (partial || failure || (o.count > 0 && rows >= o.count))
            return;
        ++rows;
        lastSilent = Missing(r).size() == RecordSlots;
        if (o.json)
            PrintJson(RowJson(r, start, modes));
        else
            PrintLine(CsvLine(r, start, format));
        if (file.isOpen() && !file.append(r))
            failure = Failure{ExitFile, QStringLiteral("запись в %1 прервана: %2; строки до "
                                                       "ошибки сохранены")
                                            .arg(o.csv, file.errorString())};
    });
    // A standard output that can no longer be written ends the watch: nobody sees its lines.
    s->events.waitUntil([&] {
        return (o.count > 0 && rows >= o.count) || failure.has_value() || s->lineLost() ||
               !OutputFailure().isEmpty();
    });
    if (file.isOpen() && !file.close() && !failure)
        failure = Failure{
            ExitFile,
            QStringLiteral("запись в %1 не сохранена на диск: %2").arg(o.csv, file.errorString())};
    if (failure)
        throw *failure;
    if (s->lineLost())
        throw LineLost(*s);
    // A script must not take a device that went silent for success: its rows are printed empty,
    // and the end says so.
    if (lastSilent)
        throw Failure{ExitNoAnswer, QStringLiteral("прибор на %1 не ответил в последнем цикле "
                                                   "опроса: проверьте кабель и питание")
                                        .arg(s->portPath())};
    // Ctrl+C ends a watch as its normal end.
    return ExitOk;
}

} // namespace lumo::cli

/*
 * Implements save and load of the device settings, the input mode, the decimal point position and
 * the 4 and 20 mA points, through a Session. Save connects, reads the mode and freshly polls the
 * three other settings, then writes them to a configuration file. Load reads and checks the file
 * before opening the port. It then compares each setting with the device and writes those that
 * differ, one at a time and in a fixed order, stopping at the first failure. Both commands print
 * either text lines or one JSON object, and a failed load still carries its JSON result inside the
 * thrown Failure.
 */
#include "cli/ConfigCommands.h"

#include "cli/ConfigFile.h"
#include "cli/Exit.h"
#include "cli/Options.h"
#include "cli/Output.h"
#include "cli/Session.h"
#include "cli/Settings.h"
#include "cli/Values.h"

#include <QJsonArray>

#include <optional>

namespace lumo::cli {

namespace {

// The three settings the poll cycle reads (slots 2, 3 and 4), answered afresh; the points in the
// tenths the device keeps.
struct Polled {
    // The points are in tenths, so 250.5 is held as 2505.
    int point4mATenths, point20mATenths, decimalPoint;
};
// pollSlots returns the answers indexed by slot number; each caption names its slot in any error.
// Only the low 16 bits of slot 4 are kept: an answer of 0x00020005 gives position 5.
Polled ReadPolled(Session& s)
{
    const auto v = s.pollSlots({2, 3, 4}, {{2, Caption(Setting::Point4mA)},
                                           {3, Caption(Setting::Point20mA)},
                                           {4, Caption(Setting::DecimalPoint)}});
    return {PointTenths(v[2]), PointTenths(v[3]), v[4] & 0xFFFF};
}

// The mode a configuration file asks for, on this device.
int ConfigMode(const Session& s, const DeviceConfig& c, const QString& path)
{
    // The mode list comes from the view, as the session's connect left it. An empty list means it
    // was never read, which is a link problem, not a file problem.
    const QStringList modes = s.view.inputModes();
    const auto bad = [&](const QString& what) {
        return Failure{ExitFile, QStringLiteral("файл настроек %1: %2").arg(path, what)};
    };
    if (modes.isEmpty())
        throw Failure{ExitNoAnswer, QStringLiteral("список режимов входа прибора на %1 не "
                                                   "прочитан: проверьте связь")
                                        .arg(s.portPath())};
    const QString list = modes.join(QStringLiteral(", "));
    // Stays -1 when the file names no mode.
    int byName = -1;
    if (!c.modeName.isEmpty()) {
        // An exact match is tried first; failing that, the first entry equal to the name apart
        // from case is taken, so "current" finds "Current".
        byName = modes.indexOf(c.modeName);
        for (int i = 0; byName < 0 && i < modes.size(); ++i)
            if (modes.at(i).compare(c.modeName, Qt::CaseInsensitive) == 0)
                byName = i;
        if (byName < 0)
            throw bad(
                QStringLiteral("режима «%1» нет у прибора; его режимы: %2").arg(c.modeName, list));
    }
    // Only a name was given, and it was found above.
    if (c.mode.isEmpty())
        return byName;
    // LoadConfig has already checked that a given InputMode is a non-negative base-10 number, so
    // only the upper bound is checked here. With three modes, "3" is refused.
    const int index = c.mode.toInt();
    if (index >= modes.size())
        throw bad(QStringLiteral("режима %1 нет у прибора; его режимы: %2").arg(c.mode, list));
    // When both the number and the name are given, they must pick the same entry of this device's
    // list.
    if (byName >= 0 && byName != index)
        throw bad(QStringLiteral("InputMode=%1 и InputModeName=%2 не совпадают: у прибора режим "
                                 "%1 — «%3»")
                      .arg(c.mode, c.modeName, modes.at(index)));
    return index;
}

// One setting of a load; the points in tenths.
struct Change {
    // The status starts as "unchanged" and becomes planned, not_written, written, unconfirmed or
    // failed in Load.
    Setting setting;
    int from, to;
    QString status = QStringLiteral("unchanged");
    bool differs() const { return from != to; }
    bool isPoint() const { return setting == Setting::Point4mA || setting == Setting::Point20mA; }
    // In JSON the points go out as decimals, so 2505 becomes 250.5. The mode and the decimal point
    // go out as integers.
    QJsonValue json(int v) const { return isPoint() ? QJsonValue(v / 10.0) : QJsonValue(v); }
};

// One line of the load's plan. The mode shows by its list text and a point shows in its shown
// decimal form, so a line reads like "caption: 2500 -> 2505" written in that form.
QString ChangeLine(const Change& c, const QStringList& modes)
{
    const auto shown = [&](int v) {
        if (c.setting == Setting::InputMode)
            return ModeText(modes, v);
        return c.isPoint() ? PointTenthsShown(v) : QString::number(v);
    };
    if (!c.differs())
        return QStringLiteral("%1: %2 (без изменений)").arg(Caption(c.setting), shown(c.from));
    return QStringLiteral("%1: %2 -> %3").arg(Caption(c.setting), shown(c.from), shown(c.to));
}

} // namespace

int Save(const Options& o)
{
    const QString path = o.args.at(0);
    // The session is opened only once the file path has been taken. No file is touched until the
    // device has answered.
    auto s = StartSession(o, 0);
    s->connect();
    const int mode = s->inputMode();
    // A negative mode means the device's mode was not read; nothing is saved then.
    if (mode < 0)
        throw Failure{ExitNoAnswer, QStringLiteral("режим входа прибора на %1 не прочитан: "
                                                   "проверьте связь")
                                        .arg(s->portPath())};
    const Polled p = ReadPolled(*s);

    DeviceConfig c;
    c.kind = s->kind();
    c.mode = QString::number(mode);
    // Left empty when the mode number has no entry in the list.
    c.modeName = s->view.inputModes().value(mode);
    c.point4mATenths = p.point4mATenths;
    c.point20mATenths = p.point20mATenths;
    c.decimalPoint = p.decimalPoint;
    // The output below is printed only after the file has been written whole; a write failure
    // throws first.
    SaveConfig(path, c, QStringLiteral("сохранены с порта %1").arg(s->portPath()));

    if (o.json) {
        QJsonObject r = s->where();
        r.insert("file", path);
        r.insert("kind", c.kind);
        r.insert("mode", mode);
        r.insert("mode_name", c.modeName);
        r.insert("point_4ma", p.point4mATenths / 10.0);
        r.insert("point_20ma", p.point20mATenths / 10.0);
        r.insert("decimal_point", p.decimalPoint);
        PrintJson(r);
    } else {
        PrintLine(QStringLiteral("%1: %2, режим входа %3, 4 мА %4, 20 мА %5, позиция запятой %6")
                      .arg(path, c.kind, ModeText(s->view.inputModes(), mode),
                           PointTenthsShown(p.point4mATenths), PointTenthsShown(p.point20mATenths))
                      .arg(p.decimalPoint));
    }
    return ExitOk;
}

int Load(const Options& o)
{
    const QString path = o.args.at(0);
    // The file is fully read and checked before the port is opened, so a bad file fails without
    // any exchange with the device.
    const DeviceConfig c = LoadConfig(path);
    auto s = StartSession(o, 0);
    s->connect();
    // The kinds are compared exactly, so a file saved from another device kind is refused before
    // anything is written.
    if (c.kind != s->kind())
        throw Failure{ExitFile, QStringLiteral("файл настроек %1 — для прибора %2, а на %3 — %4")
                                    .arg(path, c.kind, s->portPath(), s->kind())};
    // The value is never -1 here: LoadConfig requires a number or a name, and a name not found
    // throws.
    const int mode = ConfigMode(*s, c, path);
    const Polled p = ReadPolled(*s);
    const QStringList modes = s->view.inputModes();

    // This order is the order the writes go out: the mode first, then the decimal point, then the
    // two points.
    QList<Change> changes = {
        {Setting::InputMode, s->inputMode(), mode},
        {Setting::DecimalPoint, p.decimalPoint, c.decimalPoint},
        {Setting::Point4mA, p.point4mATenths, c.point4mATenths},
        {Setting::Point20mA, p.point20mATenths, c.point20mATenths},
    };
    // A first pass prints the whole plan, every setting with or without a change, before any write
    // is made.
    for (Change& ch : changes) {
        if (ch.differs())
            ch.status = o.dryRun ? QStringLiteral("planned") : QStringLiteral("not_written");
        if (!o.json)
            PrintLine(ChangeLine(ch, modes));
    }

    // One write at a time, each confirmed; the first that fails ends the load. A write that went
    // out and was neither confirmed nor refused may have been taken: it is reported as such.
    std::optional<Failure> failure;
    QStringList written, uncertain, notWritten;
    // In a dry run nothing is written, and the statuses stay planned or unchanged.
    for (Change& ch : changes) {
        if (o.dryRun || !ch.differs())
            continue;
        // Once one write has failed, each remaining setting that differs is only listed as not
        // written.
        if (failure) {
            notWritten << Caption(ch.setting);
            continue;
        }
        bool maybeTaken = false;
        try {
            // The points go in the tenths the file holds; the window's apply would drop them.
            const Session::WriteCheck w =
                ch.isPoint() ? ApplyTenths(*s, ch.setting, ch.to)
                             : Apply(*s, ch.setting, QString::number(ch.to), ch.to);
            // Only a confirmed write counts as written, and the loop moves straight on to the next
            // setting.
            if (w.confirmed()) {
                ch.status = QStringLiteral("written");
                written << Caption(ch.setting);
                if (!o.json)
                    PrintLine(QStringLiteral("записано: %1").arg(Caption(ch.setting)));
                continue;
            }
            // The write was not confirmed. It counts as possibly taken only when the check says
            // the value went out without a reply either way.
            failure = WriteFailure(*s, ch.setting, w);
            maybeTaken = w.uncertain();
        } catch (const Failure& f) {
            failure = f;
            // Ctrl+C can only come in the wait for the confirmation; a refused value throws
            // before anything is sent.
            maybeTaken = f.code == ExitInterrupted && s->lastWrite().uncertain();
        }
        // The setting is reported once, either as uncertain or as not written, never in both
        // lists.
        ch.status = maybeTaken ? QStringLiteral("unconfirmed") : QStringLiteral("failed");
        (maybeTaken ? uncertain : notWritten) << Caption(ch.setting);
    }

    // The JSON result is built whether or not the load completed. On failure it travels inside the
    // thrown Failure rather than being printed here.
    QJsonObject r = s->where();
    r.insert("file", path);
    r.insert("dry_run", o.dryRun);
    QJsonArray items;
    for (const Change& ch : changes) {
        items.append(QJsonObject{{"setting", Key(ch.setting)},
                                 {"from", ch.json(ch.from)},
                                 {"to", ch.json(ch.to)},
                                 {"status", ch.status}});
    }
    r.insert("changes", items);
    r.insert("complete", !failure.has_value());
    if (!failure) {
        if (o.json)
            PrintJson(r);
        return ExitOk;
    }
    // For example, with one write confirmed and the next one refused, the message states what was
    // written, what was sent but not confirmed, and what was not written.
    QString state = QStringLiteral("записано — %1")
                        .arg(written.isEmpty() ? QStringLiteral("ничего") : written.join(", "));
    if (!uncertain.isEmpty())
        state += QStringLiteral("; отправлено, но не подтверждено (могло быть записано) — %1")
                     .arg(uncertain.join(", "));
    if (!notWritten.isEmpty())
        state += QStringLiteral("; не записано — %1").arg(notWritten.join(", "));
    // The exit code is the first failure's code, and its message is extended with the state of
    // every differing setting.
    throw Failure{failure->code,
                  QStringLiteral("%1; загрузка не закончена: %2").arg(failure->message, state), r};
}

} // namespace lumo::cli

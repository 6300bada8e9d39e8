/*
 * Implements the set and reset commands. Set checks the setting's name and value before it opens
 * any port. It then starts a session, connects, resolves a mode against the list the connect read,
 * and applies and confirms the write; it prints the result as text or JSON and reports every
 * failure by throwing a Failure. Reset connects, runs the session's reset, and reports the kind
 * found after the reconnect. It tells a missing echo apart from a device that no longer answers.
 */
#include "cli/WriteCommands.h"

#include "cli/Exit.h"
#include "cli/Options.h"
#include "cli/Output.h"
#include "cli/Session.h"
#include "cli/Settings.h"
#include "cli/Values.h"
#include "commands/Commands.h"

namespace lumo::cli {

namespace {

Setting SettingNamed(const QString& name)
{
    // Keys are compared without case, so "4MA" selects Point4mA.
    for (Setting s :
         {Setting::Point4mA, Setting::Point20mA, Setting::DecimalPoint, Setting::InputMode})
        if (name.compare(Key(s), Qt::CaseInsensitive) == 0)
            return s;
    throw Failure{ExitUsage, QStringLiteral("set: неизвестная настройка «%1»: 4ma, 20ma, point "
                                            "или mode")
                                 .arg(name)};
}

// The value's text as the window's command will take it, checked before the port is touched.
QString CheckedValue(Setting s, const QString& text)
{
    if (s == Setting::Point4mA || s == Setting::Point20mA) {
        int value = 0;
        const auto accepted = PointText(text, value);
        // Text that is no number is refused here. PointText returns an out-of-range number clamped
        // one past the limit: "5000" gives 3277, which the next test refuses.
        if (!accepted)
            throw Failure{ExitUsage, QStringLiteral("%1: «%2» не число").arg(Caption(s), text)};
        if (value < MinPoint || value > MaxPoint)
            throw Failure{ExitUsage, QStringLiteral("%1: %2 вне диапазона %3…%4")
                                         .arg(Caption(s), text)
                                         .arg(MinPoint)
                                         .arg(MaxPoint)};
        return *accepted;
    }
    if (s == Setting::DecimalPoint) {
        // The position must be 0 to 9. A mode's text passes unchanged, because its list comes from
        // the device and can be checked only after connect.
        const int n = PointPositionFromText(text);
        if (n < 0 || n > 9)
            throw Failure{
                ExitUsage,
                QStringLiteral("%1: «%2» не целое число от 0 до 9").arg(Caption(s), text)};
    }
    return text;
}

int ModeIndex(const Session& s, const QString& text)
{
    const QStringList modes = s.view.inputModes();
    // The mode list comes from the connect; an empty list means it was not read.
    if (modes.isEmpty())
        throw Failure{ExitNoAnswer, QStringLiteral("список режимов входа прибора на %1 не "
                                                   "прочитан: проверьте связь")
                                        .arg(s.portPath())};
    const int index = FindMode(modes, text);
    if (index < 0)
        throw Failure{ExitUsage, QStringLiteral("режима «%1» нет у прибора; его режимы: %2")
                                     .arg(text, modes.join(QStringLiteral(", ")))};
    return index;
}

} // namespace

int Set(const Options& o)
{
    const Setting setting = SettingNamed(o.args.at(0));
    const QString text = CheckedValue(setting, o.args.at(1));
    auto s = StartSession(o, 0);
    s->connect();
    // The mode index is resolved only after connect() has read the device's list.
    const int mode = setting == Setting::InputMode ? ModeIndex(*s, text) : -1;
    // The lambda lets the catch reword an interrupted, uncertain write and rethrow the same
    // Failure with its code unchanged.
    const Session::WriteCheck w = [&] {
        try {
            return Apply(*s, setting, text, mode);
        } catch (Failure& f) {
            // Ended (Ctrl+C, TERM, HUP) while the echo was awaited: the device may have taken it.
            if (f.code == ExitInterrupted && s->lastWrite().uncertain())
                f.message = QStringLiteral("прервано: %1 отправлено, но не подтверждено (могло "
                                           "быть записано)")
                                .arg(Caption(setting));
            throw;
        }
    }();
    // An unconfirmed write is classified by WriteFailure as a lost line, a missing echo, a missing
    // read-back or a mismatch.
    if (!w.confirmed())
        throw WriteFailure(*s, setting, w);

    // A confirmed write has a read value equal to the written one, so showing w.value also shows
    // what the device holds.
    const int shown = Shown(setting, w.value);
    if (o.json) {
        QJsonObject r = s->where();
        r.insert("setting", Key(setting));
        r.insert("value", shown);
        if (setting == Setting::InputMode)
            r.insert("mode_name", s->view.inputModes().value(shown));
        r.insert("register", w.reg);
        r.insert("written", w.value);
        r.insert("read_back", w.readValue);
        PrintJson(r);
    } else {
        const QString value = setting == Setting::InputMode ? ModeText(s->view.inputModes(), shown)
                                                            : QString::number(shown);
        PrintLine(QStringLiteral("%1: %2 (записано)").arg(Caption(setting), value));
    }
    return ExitOk;
}

int Reset(const Options& o)
{
    auto s = StartSession(o, 0);
    s->connect();
    const bool echoed = s->reset();
    // Counts as connected only with the port open and the indicator green after the reconnect.
    const bool connected = s->ComPort1.connected() && s->view.indicator() == IndicatorGreen;
    // A missing echo counts as unconfirmed only while the port is still open; a lost port falls
    // through to the no-answer failure below.
    if (!echoed && s->ComPort1.connected())
        throw Failure{
            ExitNotConfirmed,
            QStringLiteral("прибор на %1 не подтвердил сброс (нет эха)").arg(s->portPath())};
    if (!connected)
        throw Failure{
            ExitNoAnswer,
            QStringLiteral("%1 прибор на %2 не отвечает: проверьте кабель и питание")
                .arg(echoed ? QStringLiteral("после сброса") : QStringLiteral("при сбросе"),
                     s->portPath())};
    if (o.json) {
        QJsonObject r = s->where();
        r.insert("reset", true);
        r.insert("kind", s->kind());
        PrintJson(r);
    } else {
        PrintLine(QStringLiteral("сброс выполнен: %1").arg(s->kind()));
    }
    return ExitOk;
}

} // namespace lumo::cli

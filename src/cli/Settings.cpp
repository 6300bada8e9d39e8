/*
 * Gives each of the four settings its caption, its command-line key and its shown value, and
 * drives their writes through a session. Apply clears slot 0, runs the window's command for the
 * setting on the session's context, treats an empty slot as a refused value, and then leaves the
 * echo and read-back to Session::confirmWrite. ApplyTenths queues the register write itself, so a
 * fraction survives. WriteFailure turns an unconfirmed WriteCheck into a Failure by checking, in
 * this order, a lost line, a missing echo, a missing read-back and a mismatch.
 */
#include "cli/Settings.h"

#include "cli/Exit.h"
#include "cli/Values.h"
#include "commands/Commands.h"
#include "poll/PollState.h"
#include "protocol/Registers.h"

namespace lumo::cli {

QString Caption(Setting s)
{
    switch (s) {
    case Setting::InputMode:
        return QStringLiteral("Режим входа");
    case Setting::DecimalPoint:
        return QStringLiteral("Позиция запятой");
    case Setting::Point4mA:
        return QStringLiteral("4 мА");
    // Point20mA breaks out to the return after the switch, so every path, including a value
    // outside the enum, returns a caption.
    case Setting::Point20mA:
        break;
    }
    return QStringLiteral("20 мА");
}

QString Key(Setting s)
{
    switch (s) {
    case Setting::InputMode:
        return QStringLiteral("mode");
    case Setting::DecimalPoint:
        return QStringLiteral("point");
    case Setting::Point4mA:
        return QStringLiteral("4ma");
    // As in Caption, the last case falls through to the return after the switch.
    case Setting::Point20mA:
        break;
    }
    return QStringLiteral("20ma");
}

int Shown(Setting s, int32_t registerValue)
{
    // Points go through PointShown as whole numbers; the other settings show the low 16 bits
    // unsigned, so -1 shows as 65535.
    if (s == Setting::Point4mA || s == Setting::Point20mA)
        return PointShown(registerValue);
    return registerValue & 0xFFFF;
}

Session::WriteCheck Apply(Session& session, Setting s, const QString& text, int modeIndex)
{
    Context& c = session.ctx;
    // Clearing slot 0 first means the WritePending test after the switch sees only what this
    // command queued.
    ClearWriteRequest(session.st, 0);
    switch (s) {
    case Setting::InputMode:
        SetInputMode(c, modeIndex);
        break;
    case Setting::DecimalPoint:
        SetPointPosition(c, PointPositionFromText(text));
        break;
    case Setting::Point4mA:
        ApplyPoint(c, CalibrationPoint::At4mA, text);
        break;
    case Setting::Point20mA:
        ApplyPoint(c, CalibrationPoint::At20mA, text);
        break;
    }
    // The window's command queues nothing when it refuses the value, so an empty slot means the
    // text was refused.
    if (session.st.Slots[0].WritePending == 0)
        throw Failure{ExitUsage,
                      QStringLiteral("%1: значение «%2» не принято").arg(Caption(s), text)};
    return session.confirmWrite();
}

Session::WriteCheck ApplyTenths(Session& session, Setting s, int tenths)
{
    ClearWriteRequest(session.st, 0);
    // The cast keeps the signed tenths as 16 bits: -5 becomes 0xFFFB, which PointTenths reads back
    // as -5.
    QueueWrite(session.st, s == Setting::Point4mA ? reg::Point4mA : reg::Point20mA,
               static_cast<uint16_t>(tenths));
    return session.confirmWrite();
}

Failure WriteFailure(const Session& session, Setting s, const Session::WriteCheck& w)
{
    const QString port = session.portPath();
    // A closed port is checked before the echo and read-back, because without a line their absence
    // says nothing about the device.
    if (!session.ComPort1.connected())
        return {ExitNoAnswer, QStringLiteral("%1: %2").arg(Caption(s), session.lostText())};
    if (!w.echoed)
        return {ExitNotConfirmed,
                QStringLiteral("%1: прибор на %2 не подтвердил запись (нет эха): значение не "
                               "принято прибором или связь плохая")
                    .arg(Caption(s), port)};
    if (!w.readBack)
        return {ExitNotConfirmed, QStringLiteral("%1: после записи прибор на %2 не ответил на "
                                                 "чтение; проверьте значение командой read")
                                      .arg(Caption(s), port)};
    // Points are shown in tenths with the system's separator, so a register holding 2505 reads
    // "250.5" (or "250,5"); the other settings use Shown.
    const auto shown = [s](int32_t v) {
        return s == Setting::Point4mA || s == Setting::Point20mA ? PointTenthsShown(PointTenths(v))
                                                                 : QString::number(Shown(s, v));
    };
    // Reached only when the write was echoed and read back but the read value differs from the
    // written one.
    return {ExitNotConfirmed, QStringLiteral("%1: записано %2, а прибор на %3 читает %4")
                                  .arg(Caption(s), shown(w.value), port, shown(w.readValue))};
}

} // namespace lumo::cli

#include "commands/Commands.h"

#include "common/EventPump.h"
#include "poll/Context.h"
#include "poll/PollState.h"
#include "poll/View.h"
#include "protocol/Registers.h"
#include "session/Connection.h"
#include "transport/ComPort.h"

#include <QLocale>

#include <cmath>

namespace lumo {

namespace {

// A point has no thousands, so a comma and a point both stand for the decimal separator, whatever
// the regional settings say; no group separator is taken. Anything else gives the default.
double TextToFloat(const QString& text, double def)
{
    QLocale locale = QLocale::c();
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value =
        locale.toDouble(QString(text.trimmed()).replace(QLatin1Char(','), QLatin1Char('.')), &ok);
    return ok && std::isfinite(value) ? value : def;
}

int TextToInt(const QString& text, int def)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : def;
}

// Queues a command's write in slot 0 for the port the command was given on: the open one, or
// while closed the one "Подключиться" would open.
void QueueCommand(Context& c, uint16_t reg, uint16_t value)
{
    QueueWrite(c.st, reg, value);
    c.st.WriteForPort =
        c.ComPort1.connected() ? c.ComPort1.port() : c.view.text(Control::ComboBox1);
}

// The apply command of one calibration point.
void ApplyPoint(Context& c, Control field, bool& editing, uint16_t reg)
{
    editing = true;
    const QString typed = c.view.text(field);
    const double n = PointFromText(typed);
    // The typed text stays where the operator can mend it, and the field stays theirs.
    if (n == BadPoint) {
        c.view.showProblem(field, typed.trimmed().isEmpty()
                                      ? QStringLiteral("Точка не записана: введите число")
                                      : QStringLiteral("Точка не записана: «%1» не число "
                                                       "(пример: 12,5 или 12.5)")
                                            .arg(typed.trimmed()));
        return;
    }
    c.view.showProblem(field, QString());
    // Ten times the point, in the register's 16 bits (a negative point in two's complement).
    const double tenfold = std::fmod(n * 10.0, 65536.0);
    const auto low16 = static_cast<uint16_t>(static_cast<int64_t>(tenfold) & 0xFFFF);
    QueueCommand(c, reg, low16);
    editing = false;
}

} // namespace

double PointFromText(const QString& text) { return std::trunc(TextToFloat(text, BadPoint)); }

int PointPositionFromText(const QString& text) { return TextToInt(text, BadPointPosition); }

void DACminEditEnter(Context& c) { c.st.DACminEditing = true; }
void DACminEditChange(Context& c) { c.st.DACminEditing = true; }
void DACminEditExit(Context& c) { c.st.DACminEditing = false; }
void Button3Enter(Context& c) { c.st.DACminEditing = true; }
void Button3Exit(Context& c) { c.st.DACminEditing = false; }
void Button3Click(Context& c)
{
    ApplyPoint(c, Control::DACminEdit, c.st.DACminEditing, reg::Point4mA);
}

void DACmaxEditEnter(Context& c) { c.st.DACmaxEditing = true; }
void DACmaxEditChange(Context& c) { c.st.DACmaxEditing = true; }
void DACmaxEditExit(Context& c) { c.st.DACmaxEditing = false; }
void Button4Enter(Context& c) { c.st.DACmaxEditing = true; }
void Button4Exit(Context& c) { c.st.DACmaxEditing = false; }
void Button4Click(Context& c)
{
    ApplyPoint(c, Control::DACmaxEdit, c.st.DACmaxEditing, reg::Point20mA);
}

void InputModeCBSelect(Context& c, int index)
{
    if (index < 0)
        return;
    QueueCommand(c, reg::InputMode, static_cast<uint16_t>(index));
}

void PointPosEditChange(Context& c)
{
    if (c.st.PointPosUpdating)
        return;
    const int n = PointPositionFromText(c.view.text(Control::PointPosEdit));
    if (n < 0 || n > 9)
        return;
    QueueCommand(c, reg::PointPosition, static_cast<uint16_t>(n));
}

void sBitBtn2Click(Context& c)
{
    // A connect or a search keeps the poll cycle stopped while it waits, and this command would
    // run inside that wait: its write could never go out and neither wait would ever end.
    if (c.st.LinkBusy)
        return;
    // The device's points change with its settings: both fields follow it again.
    c.st.DACminEditing = false;
    c.st.DACmaxEditing = false;
    QueueCommand(c, reg::Reset, 1);
    const uint32_t dropped = c.st.WritesDroppedForPort;
    c.events.waitUntil([&] { return c.st.Slots[0].WritePending == 0; });
    // A reset dropped for the connect to another line did not reach any device.
    if (c.events.closing() || c.st.WritesDroppedForPort != dropped)
        return;
    if (c.view.indicator() != IndicatorRed) {
        ConnectBtnClick(c);
        ConnectBtnClick(c);
    }
}

} // namespace lumo

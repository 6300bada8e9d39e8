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

bool& Held(Context& c, CalibrationPoint point)
{
    return point == CalibrationPoint::At4mA ? c.st.DACminEditing : c.st.DACmaxEditing;
}

} // namespace

double PointFromText(const QString& text) { return std::trunc(TextToFloat(text, BadPoint)); }

int PointPositionFromText(const QString& text) { return TextToInt(text, BadPointPosition); }

void HoldPointField(Context& c, CalibrationPoint point) { Held(c, point) = true; }

void ReleasePointField(Context& c, CalibrationPoint point) { Held(c, point) = false; }

void PointFieldEdited(Context& c, CalibrationPoint point)
{
    if (!c.view.showingDeviceValue())
        HoldPointField(c, point);
}

bool ApplyPoint(Context& c, CalibrationPoint point, const QString& typed)
{
    const Control field = PointField(point);
    HoldPointField(c, point);
    const double n = PointFromText(typed);
    // The typed text stays where the operator can mend it, and the field stays theirs.
    if (n == BadPoint) {
        c.view.showProblem(field, typed.trimmed().isEmpty()
                                      ? QStringLiteral("Точка не записана: введите число")
                                      : QStringLiteral("Точка не записана: «%1» не число "
                                                       "(пример: 12,5 или 12.5)")
                                            .arg(typed.trimmed()));
        return false;
    }
    c.view.showProblem(field, QString());
    // Ten times the point, in the register's 16 bits (a negative point in two's complement).
    const double tenfold = std::fmod(n * 10.0, 65536.0);
    const auto low16 = static_cast<uint16_t>(static_cast<int64_t>(tenfold) & 0xFFFF);
    QueueCommand(c, point == CalibrationPoint::At4mA ? reg::Point4mA : reg::Point20mA, low16);
    ReleasePointField(c, point);
    return true;
}

void SetInputMode(Context& c, int index)
{
    if (index < 0)
        return;
    QueueCommand(c, reg::InputMode, static_cast<uint16_t>(index));
}

void SetPointPosition(Context& c, int position)
{
    if (position < 0 || position > 9)
        return;
    QueueCommand(c, reg::PointPosition, static_cast<uint16_t>(position));
}

void PointPositionEdited(Context& c)
{
    if (!c.view.showingDeviceValue())
        SetPointPosition(c, PointPositionFromText(c.view.text(Control::PointPosEdit)));
}

void ResetDevice(Context& c)
{
    // A connect or a search keeps the poll cycle stopped while it waits, and this command would
    // run inside that wait: its write could never go out and neither wait would ever end.
    if (c.st.LinkBusy)
        return;
    // The device's points change with its settings: both fields follow it again.
    ReleasePointField(c, CalibrationPoint::At4mA);
    ReleasePointField(c, CalibrationPoint::At20mA);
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

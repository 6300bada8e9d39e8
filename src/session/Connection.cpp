#include "session/Connection.h"

#include "common/EventPump.h"
#include "common/Timer.h"
#include "poll/Context.h"
#include "poll/Observer.h"
#include "poll/PollCycle.h"
#include "poll/PollState.h"
#include "poll/View.h"
#include "protocol/Registers.h"
#include "session/Exchange.h"
#include "transport/ComDataPacket.h"
#include "transport/ComPort.h"
#include "transport/NetPortName.h"

namespace lumo {

namespace {

constexpr const char* OpenErrorMessage = "Ошибка открытия последовательного порта!";

// A connect that found no device of the expected kind, or lost the line: closed again, no message.
void Fail(Context& c)
{
    c.ComPort1.close();
    StopPolling(c);
}

// A command given while the link was closed waits for the next connect, but only to the port it
// was given for: on another line it would write to another transmitter. Returns what the operator
// is told of a command dropped so, or empty text.
QString DropWriteForOtherPort(Context& c)
{
    PollSlot& s = c.st.Slots[0];
    if (s.WritePending == 0 || c.st.WriteForPort == c.ComPort1.port())
        return {};
    const uint16_t reg = s.WriteRegister;
    const uint16_t value = s.WriteValue;
    ClearWriteRequest(c.st, 0);
    ++c.st.WritesDroppedForPort;
    if (c.observer)
        c.observer->queuedWriteDropped(reg, value, c.st.WriteForPort, c.ComPort1.port());
    return DroppedCommandText(reg, value, c.st.WriteForPort, c.ComPort1.port());
}

void Disconnect(Context& c)
{
    // The request on the line is answered or timed out first: its reply must not come after the
    // port has gone, to be read by whoever opens the line next.
    c.Timer1.setEnabled(false);
    PreWait(c);
    c.DetectTimer.setEnabled(false);
    c.ComPort1.close();
    c.ComDataPacket1.setStopString("\n");
    StopPolling(c);
}

QString Connect(Context& c)
{
    // Nothing goes to a port before its device has been identified.
    StopPolling(c);
    c.ComPort1.setPort(c.view.text(Control::ComboBox1));
    try {
        c.ComPort1.open();
    } catch (const ComPortError& e) {
        // The port says why on a second line: a network port's name may be mistyped, its server
        // away or busy; a serial port may be missing, held, or not the user's to open. An open
        // cut short by the program's closing says nothing.
        QString text = QString::fromUtf8(OpenErrorMessage);
        if (*e.what())
            text += QLatin1Char('\n') + QString::fromUtf8(e.what());
        if (!c.events.closing())
            c.view.showMessage(text);
    }
    if (!c.ComPort1.connected()) {
        // Nothing is connected: an indicator still green from a line lost before would say
        // otherwise until a whole poll cycle had timed out.
        c.view.setIndicator(IndicatorRed);
        return {};
    }
    c.ComDataPacket1.setStopString("\n");
    // A reply still on its way from before (a reconnect faster than the device) must not answer
    // the identification.
    QuietLine(c);
    if (!c.ComPort1.connected()) {
        Fail(c);
        return {};
    }

    const QString kind = IdentifyDevice(c, 0);
    if (kind != QLatin1String(ExpectedKind)) {
        Fail(c);
        return kind;
    }
    // A line lost on the way fails the connect too: what was read after it is nothing but
    // time-outs, and there is no device left to poll.
    // Each name the device holds is one item, so that the index picked is the device's index;
    // a name with a blank or an empty name never shifts the ones after it.
    const QStringList modes = ReadInputModeNames(c, 0);
    if (!c.ComPort1.connected()) {
        Fail(c);
        return kind;
    }
    c.view.setInputModes(modes);
    const int mode = ReadInputMode(c, 0);
    if (!c.ComPort1.connected()) {
        Fail(c);
        return kind;
    }
    c.view.setInputModeIndex(mode);
    if (c.observer)
        c.observer->inputModesRead(modes, mode);

    const QString dropped = DropWriteForOtherPort(c);
    c.st.CurrentSlot = 0;
    c.Timer1.setEnabled(true);
    c.view.setIndicator(IndicatorGreen);
    if (!dropped.isEmpty())
        c.view.showMessage(dropped);
    return kind;
}

} // namespace

QString DroppedCommandText(uint16_t reg, uint16_t value, const QString& forPort,
                           const QString& port)
{
    const char* name = reg::ChangeName(reg);
    QString what = name ? QString::fromUtf8(name)
                        : QStringLiteral("запись 0x%1").arg(reg, 4, 16, QLatin1Char('0'));
    if (reg == reg::Point4mA || reg == reg::Point20mA)
        what += QStringLiteral(" = ") + QString::number(int16_t(value) / 10);
    else if (reg != reg::Reset)
        what += QStringLiteral(" = ") + QString::number(value);
    return QStringLiteral("Команда «%1» не отправлена: она была дана для порта %2, а подключение "
                          "выполнено к порту %3.")
        .arg(what, forPort, port);
}

QString ConnectCommand(Context& c)
{
    if (!c.ComPort1.connected())
        return Connect(c);
    Disconnect(c);
    return {};
}

QString ConnectBtnClick(Context& c)
{
    if (c.st.LinkBusy)
        return {};
    LinkBusyGuard busy(c.st.LinkBusy);
    return ConnectCommand(c);
}

} // namespace lumo

#include "session/DeviceSearch.h"

#include "common/EventPump.h"
#include "common/Timer.h"
#include "poll/Context.h"
#include "poll/FrameSender.h"
#include "poll/PollCycle.h"
#include "poll/PollState.h"
#include "poll/View.h"
#include "session/Connection.h"
#include "session/Exchange.h"
#include "transport/ComDataPacket.h"
#include "transport/ComPort.h"
#include "transport/NetPortName.h"

#include <QThread>

namespace lumo {

namespace {

constexpr uint8_t ProbeAddressA = 255;
constexpr uint8_t ProbeAddressB = 1;

// Sends one probe (register 0, count 1) and waits for it. True when something answered in time.
bool ProbeOnce(Context& c, uint8_t address)
{
    SendReadRequest(c, address, 0, 1, c.DetectTimer.interval());
    c.st.AwaitingReply = true;
    c.st.ExchangeWaiting = true;
    return ReplyWait(c);
}

// A probe, asked again on a quiet line when it was answered on an unsettled one: a device just
// too late for probe A (or for the identification's last probe) answers during probe B's wait,
// and that late reply fits probe B as well as probe B's own answer would. Only the answer to the
// probe asked again counts. On a settled line, and when nothing answered, the probe goes out once.
bool Probe(Context& c, uint8_t address)
{
    const bool answered = ProbeOnce(c, address);
    if (!answered || !c.st.Line.unsettled() || c.events.closing())
        return answered;
    QuietLine(c);
    if (!c.ComPort1.connected() || c.events.closing()) {
        c.st.ExchangeWaiting = false;
        return false;
    }
    return ProbeOnce(c, address);
}

} // namespace

bool ScanCandidate(Context& c, SearchHooks& hooks, const QString& name)
{
    bool failed = false;
    QString why;
    try {
        c.ComPort1.setPort(name);
        c.ComPort1.setBaudRate(SearchBaudRate);
        c.ComPort1.setParity(Parity::None);
    } catch (const ComPortError& e) {
        failed = true;
        why = QString::fromUtf8(e.what());
    }
    // A raw TCP port runs at its server's speed, whatever was asked of it.
    const QString port = c.ComPort1.port();
    hooks.window.setLabel(SpeedIsServers(port)
                              ? port + QStringLiteral(" (скорость сервера)")
                              : port + QLatin1Char('@') + QString::number(c.ComPort1.baudRate()));
    if (!c.ComPort1.connected() && !failed) {
        try {
            c.ComPort1.open();
        } catch (const ComPortError& e) {
            failed = true;
            why = QString::fromUtf8(e.what());
        }
    }
    if (failed && hooks.notOpened && !c.events.closing())
        hooks.notOpened(c.ComPort1.port(), why);
    QThread::msleep(SearchSettleMs);
    // Closing (the program, or a search that no longer needs this candidate): no more probes.
    if (!c.ComPort1.connected() || failed || c.events.closing())
        return false;

    // The pause and the purge make the line quiet: nothing from before answers the probes.
    SettleLine(c);
    c.ComDataPacket1.setStopString("\n");
    if (Probe(c, ProbeAddressA) && !c.events.closing()) {
        const QString kind = IdentifyDevice(c, 0);
        c.st.ExchangeActive = true;
        if (kind != QLatin1String(ExpectedKind))
            c.st.ExchangeWaiting = false;
    }
    if (!c.st.ExchangeWaiting && !c.events.closing())
        Probe(c, ProbeAddressB);
    return c.st.ExchangeWaiting;
}

void BeginSearch(Context& c, SearchHooks& hooks)
{
    c.Timer1.setEnabled(false);
    c.st.ExchangeActive = true;
    c.st.CurrentSlot = 0;
    c.st.ExchangeWaiting = false;
    hooks.window.setCaption(QStringLiteral("Поиск устройства"));
    hooks.window.showSearch();
}

bool ScanOnePort(Context& c, SearchHooks& hooks, const QString& name)
{
    BeginSearch(c, hooks);
    return ScanCandidate(c, hooks, name);
}

void StopSearchAt(Context& c, const QString& name, bool answered, uint8_t address)
{
    c.st.ExchangeWaiting = false;
    try {
        c.ComPort1.setPort(name);
        c.ComPort1.setBaudRate(SearchBaudRate);
        c.ComPort1.setParity(Parity::None);
        if (answered)
            c.ComPort1.open();
    } catch (const ComPortError&) {
    }
    if (answered && c.ComPort1.connected()) {
        c.st.Slots[0].DeviceAddress = address;
        c.st.ExchangeWaiting = true;
    }
}

void btnFindClick(Context& c, SearchHooks& hooks)
{
    if (c.st.LinkBusy)
        return;
    LinkBusyGuard busy(c.st.LinkBusy);

    BeginSearch(c, hooks);
    QStringList ports = c.ComPort1.enumComPorts();
    for (auto it = hooks.alsoTry.crbegin(); it != hooks.alsoTry.crend(); ++it)
        if (!it->isEmpty() && !ports.contains(*it))
            ports.prepend(*it);

    for (int i = 0; i < ports.size() && !c.st.ExchangeWaiting && !c.events.closing(); ++i)
        ScanCandidate(c, hooks, ports.at(i));

    EndSearch(c, hooks);
}

void EndSearch(Context& c, SearchHooks& hooks)
{
    hooks.window.hideSearch();
    if (c.st.ExchangeWaiting) {
        PurgeIfConnected(c.ComPort1);
        const QString kind = IdentifyDevice(c, 0);
        PurgeIfConnected(c.ComPort1);
        c.ComPort1.close();
        if (kind == QLatin1String(ExpectedKind)) {
            c.view.setText(Control::ComboBox1, c.ComPort1.port());
            ConnectCommand(c);
        }
    } else {
        c.ComPort1.close();
    }
    // The indicator may still be green from a connection the search has closed.
    if (!c.ComPort1.connected())
        c.view.setIndicator(IndicatorRed);
    c.Timer1.setEnabled(true);
    c.st.ExchangeActive = false;
    if (hooks.mainWindowVisible())
        hooks.formActivate();

    // The window initialisation stops the poll timer; a search that connected must leave the
    // device polled, as the connect command does.
    if (c.ComPort1.connected() && c.view.indicator() == IndicatorGreen) {
        c.st.CurrentSlot = 0;
        c.st.AwaitingReply = false;
        c.st.PollCycleActive = false;
        c.Timer1.setEnabled(true);
    }
}

} // namespace lumo

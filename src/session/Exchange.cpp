#include "session/Exchange.h"

#include "common/EventPump.h"
#include "common/Timer.h"
#include "common/Windows1251.h"
#include "poll/Context.h"
#include "poll/FrameSender.h"
#include "poll/Observer.h"
#include "poll/PollCycle.h"
#include "poll/PollState.h"
#include "protocol/Registers.h"
#include "transport/ComDataPacket.h"
#include "transport/ComPort.h"

#include <QTimer>

#include <algorithm>
#include <vector>

namespace lumo {

const std::array<DeviceKind, 9> DeviceKinds = {{
    {"LUMO4-20", "710"},
    {"ZAT5", "120"},
    {"LUMO144", "C0"},
    {"ZAT10", "20,10"},
    {"ZAT18", "100,30"},
    {"LUMO152", "20,40"},
    {"LUMO124", "40,10"},
    {"LUMO114", "10,FF01"},
    {"LUMO", "00"},
}};

namespace {

// A list of names never runs past the last register; this many pairs fit below it.
constexpr int MaxNamePairs = (0x10000 - reg::ModeNames) / 2;

// Starts a blocking exchange on `slot`: an outstanding poll request is let finish and both timers
// stop; returns Timer1's state to give back at the end.
bool BeginExchange(Context& c, uint32_t slot)
{
    const bool timer1WasEnabled = c.Timer1.enabled();
    PreWait(c);
    c.DetectTimer.setEnabled(false);
    c.Timer1.setEnabled(false);
    c.st.CurrentSlot = slot;
    return timer1WasEnabled;
}

void EndExchange(Context& c, bool timer1WasEnabled)
{
    c.st.ExchangeWaiting = false;
    c.st.ExchangeActive = false;
    c.Timer1.setEnabled(timer1WasEnabled);
}

// A reply is looked for up to this many reply waits after its request; a line that keeps talking
// is taken as quiet after MaxQuietWaits.
constexpr int LateReplyWaits = 4;
constexpr int MaxQuietWaits = 8;

// Purge, frame on LF, send, wait. True when answered in time. A port that is closed (a line lost
// during the exchange) sends nothing, so there is nothing to wait for.
bool Ask(Context& c, uint16_t reg, uint16_t count)
{
    if (!c.ComPort1.connected()) {
        c.st.AwaitingReply = false;
        c.st.ExchangeWaiting = false;
        return false;
    }
    PurgeIfConnected(c.ComPort1);
    c.ComDataPacket1.setStopString("\n");
    SendReadRequest(c, c.st.slot(c.st.CurrentSlot).DeviceAddress, reg, count,
                    c.DetectTimer.interval());
    c.st.AwaitingReply = true;
    c.st.ExchangeWaiting = true;
    return ReplyWait(c);
}

// Asks the probe registers of one kind in turn. True when all are answered. `silent` tells that
// the probe that failed met silence, not a refusal: a lost reply looks the same.
bool ProbeKind(Context& c, const DeviceKind& kind, bool& silent)
{
    silent = false;
    const QStringList registers = QString::fromLatin1(kind.probeRegisters).split(',');
    for (const QString& item : registers) {
        if (!ExchangeRequest(c, item.trimmed().toUShort(nullptr, 16), 1)) {
            silent = !c.st.Line.heard();
            return false;
        }
    }
    return true;
}

} // namespace

void DetectTimerTimer(Context& c)
{
    // A reply accepted before this tick answered its request, however long the handling after it
    // took (a repaint inside the reply handler's message processing): only a request still waiting
    // times out.
    if (!c.st.AwaitingReply)
        return;
    // Nor does a reply that came within the wait and waits for its queued call: a wake that finds
    // both the reply and the tick due hands the tick over first.
    c.ComPort1.deliverReceived();
    if (!c.st.AwaitingReply)
        return;
    if (c.observer)
        c.observer->exchangeTimedOut(c.st.ExchangeWaiting);
    c.st.AwaitingReply = false;
    c.st.ExchangeWaiting = false;
    c.st.Line.ended();
}

void QuietLine(Context& c, int quietMs)
{
    if (quietMs <= 0)
        quietMs = c.DetectTimer.interval();
    // The line owner's quiet (twice a poll request's wait, after one went unanswered) stands
    // beside the exchange's own: nothing received for the longer of the two, and the last request
    // at least four exchange waits or that quiet old.
    const int64_t lineQuietMs = c.st.Line.unsettled() ? c.st.Line.quietMs() : 0;
    const int64_t rxQuietMs = std::max<int64_t>(quietMs, lineQuietMs);
    const int64_t lateMs = std::max<int64_t>(int64_t(LateReplyWaits) * quietMs, lineQuietMs);
    const int64_t boundMs = std::max<int64_t>(int64_t(MaxQuietWaits) * quietMs, 2 * lineQuietMs);
    if (c.ComPort1.connected()) {
        const int64_t start = MonotonicNowMs();
        int64_t lastRx = start;
        QTimer wake;
        wake.setSingleShot(true);
        wake.setTimerType(Qt::PreciseTimer);
        QObject::connect(&c.ComPort1, &ComPort::received, &wake,
                         [&] { lastRx = MonotonicNowMs(); });
        // Quiet: nothing received for one period, and the last request old enough that a reply
        // to it would have come (a later one is given up). A line that never stops talking is
        // taken as quiet at the bound.
        const auto left = [&] {
            const int64_t due = std::max(lastRx + rxQuietMs, c.st.Line.sentAtMs() + lateMs);
            return std::min(due, start + boundMs) - MonotonicNowMs();
        };
        c.events.waitUntil([&] { return left() <= 0 || !c.ComPort1.connected(); },
                           [&] { wake.start(int(std::clamp<int64_t>(left(), 1, rxQuietMs))); });
    }
    SettleLine(c);
}

bool ExchangeRequest(Context& c, uint16_t reg, uint16_t count)
{
    const bool answered = Ask(c, reg, count);
    if (!answered || !c.st.Line.unsettled() || c.events.closing())
        return answered;
    QuietLine(c);
    return Ask(c, reg, count);
}

void PreWait(Context& c)
{
    c.events.waitUntil([&] { return !c.st.AwaitingReply; },
                       [&] { c.DetectTimer.setEnabled(true); });
}

bool ReplyWait(Context& c)
{
    c.DetectTimer.setEnabled(true);
    c.events.waitUntil([&] { return !c.st.AwaitingReply; },
                       [&] { c.DetectTimer.setEnabled(true); });
    c.DetectTimer.setEnabled(false);
    // A closing application ends the wait without an answer.
    if (c.events.closing())
        c.st.ExchangeWaiting = false;
    return c.st.ExchangeWaiting;
}

QString IdentifyDevice(Context& c, uint32_t slot)
{
    const bool timer1 = BeginExchange(c, slot);
    c.st.ExchangeActive = true;
    c.st.CurrentSlot = slot;
    const DeviceKind* found = nullptr;
    std::vector<const DeviceKind*> metSilence;
    for (const DeviceKind& kind : DeviceKinds) {
        bool silent = false;
        if (ProbeKind(c, kind, silent)) {
            found = &kind;
            break;
        }
        if (silent)
            metSilence.push_back(&kind);
    }
    // The device answers, so an earlier kind that met silence may have lost a reply on the way:
    // those kinds are asked once more, in their order, before the verdict.
    if (found && !metSilence.empty() && !c.events.closing()) {
        for (const DeviceKind* kind : metSilence) {
            bool silent = false;
            if (ProbeKind(c, *kind, silent)) {
                found = kind;
                break;
            }
        }
    }
    if (found) {
        c.st.ExchangeWaiting = true;
        c.st.ExchangeActive = false;
        c.Timer1.setEnabled(timer1);
        return QString::fromLatin1(found->name);
    }
    EndExchange(c, timer1);
    return {};
}

QStringList ReadInputModeNames(Context& c, uint32_t slot)
{
    const bool timer1 = BeginExchange(c, slot);
    c.st.ExchangeActive = true;
    PollSlot& s = c.st.slot(slot);
    const uint8_t pairValues = s.PairValues;
    s.PairValues = 1;

    QStringList result;
    for (int k = 0; k < MaxNamePairs; ++k) {
        const bool answered = ExchangeRequest(c, reg::ModeNames + 2 * k, 2);
        const PollSlot& cur = c.st.current();
        if (!answered || !cur.SlotAnswered) {
            result.clear();
            break;
        }
        const uint32_t pair = static_cast<uint32_t>(cur.SlotValues[0]);
        const uint16_t first = pair & 0xFFFF;
        const uint16_t second = pair >> 16;
        if (first == 0xFFFF && second == 0xFFFF)
            break;
        const uint8_t bytes[4] = {uint8_t(first >> 8), uint8_t(first), uint8_t(second >> 8),
                                  uint8_t(second)};
        QByteArray name;
        for (uint8_t b : bytes) {
            if (b == 0)
                break;
            name += char(b);
        }
        // Single bytes, in the code page a Russian Windows shows them in.
        result << FromWindows1251(name);
        if (k == MaxNamePairs - 1)
            result.clear(); // no closing pair before the last register: not a list
    }

    EndExchange(c, timer1);
    s.PairValues = pairValues;
    return result;
}

int ReadInputMode(Context& c, uint32_t slot)
{
    const bool timer1 = BeginExchange(c, slot);
    c.st.ExchangeActive = true;
    PollSlot& s = c.st.slot(slot);
    const uint8_t pairValues = s.PairValues;
    s.PairValues = 0;

    const bool answered = ExchangeRequest(c, reg::InputMode, 1);
    const PollSlot& cur = c.st.current();
    const int value = cur.SlotValues[0];
    const int mode = answered && cur.SlotAnswered && value != 0xFFFF ? value : -1;

    EndExchange(c, timer1);
    s.PairValues = pairValues;
    return mode;
}

} // namespace lumo

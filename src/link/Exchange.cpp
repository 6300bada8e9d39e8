#include "link/Exchange.h"

#include "common/EventPump.h"
#include "common/Timer.h"
#include "common/Windows1251.h"
#include "link/ComDataPacket.h"
#include "link/ComPort.h"
#include "link/FrameSender.h"
#include "poll/Context.h"
#include "poll/Observer.h"
#include "poll/PollCycle.h"
#include "poll/PollState.h"
#include "protocol/Registers.h"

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

// Steps 1 to 4 of a blocking exchange; returns Timer1's state to give back at the end.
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

// One request of an exchange: purge, frame on LF, send, wait. True when answered in time.
bool Request(Context& c, uint16_t reg, uint16_t count)
{
    PurgeIfConnected(c.ComPort1);
    c.ComDataPacket1.setStopString("\n");
    SendReadRequest(c.ComPort1, c.st.slot(c.st.CurrentSlot).DeviceAddress, reg, count, c.observer);
    c.st.AwaitingReply = true;
    c.st.ExchangeWaiting = true;
    return ReplyWait(c);
}

} // namespace

void DetectTimerTimer(Context& c)
{
    // A reply accepted before this tick answered its request, however long the handling after it
    // took (a repaint inside the reply handler's message processing): only a request still waiting
    // times out.
    if (!c.st.AwaitingReply)
        return;
    if (c.observer)
        c.observer->exchangeTimedOut(c.st.ExchangeWaiting);
    c.st.AwaitingReply = false;
    c.st.ExchangeWaiting = false;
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
    for (const DeviceKind& kind : DeviceKinds) {
        const QStringList registers = QString::fromLatin1(kind.probeRegisters).split(',');
        bool answered = false;
        for (const QString& item : registers) {
            answered = Request(c, item.trimmed().toUShort(nullptr, 16), 1);
            if (!answered)
                break;
        }
        if (answered) {
            c.st.ExchangeActive = false;
            c.Timer1.setEnabled(timer1);
            return QString::fromLatin1(kind.name);
        }
    }
    EndExchange(c, timer1);
    return {};
}

QStringList ReadInputModeNames(Context& c, uint32_t slot)
{
    const bool timer1 = BeginExchange(c, slot);
    PollSlot& s = c.st.slot(slot);
    const uint8_t pairValues = s.PairValues;
    s.PairValues = 1;

    QStringList result;
    for (int k = 0; k < MaxNamePairs; ++k) {
        const bool answered = Request(c, reg::ModeNames + 2 * k, 2);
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
    PollSlot& s = c.st.slot(slot);
    const uint8_t pairValues = s.PairValues;
    s.PairValues = 0;

    const bool answered = Request(c, reg::InputMode, 1);
    const PollSlot& cur = c.st.current();
    const int value = cur.SlotValues[0];
    const int mode = answered && cur.SlotAnswered && value != 0xFFFF ? value : -1;

    EndExchange(c, timer1);
    s.PairValues = pairValues;
    return mode;
}

} // namespace lumo

#include "poll/PollCycle.h"

#include "common/Timer.h"
#include "link/ComDataPacket.h"
#include "link/ComPort.h"
#include "link/FrameSender.h"
#include "poll/Context.h"
#include "poll/Observer.h"
#include "poll/PollState.h"
#include "poll/View.h"

#include <algorithm>
#include <climits>

namespace lumo {

namespace {

bool AnySlotAnswered(const PollState& st, uint32_t count)
{
    for (uint32_t i = 0; i < count && i < MaxSlots; ++i)
        if (st.Slots[i].SlotAnswered)
            return true;
    return false;
}

// How long a poll request is waited for.
int WaitMs(const PollState& st) { return std::max(st.ReplyTimeout, 0) * TickMs; }

void SendStep(Context& c)
{
    PollState& st = c.st;
    if (++st.CurrentSlot >= st.SlotCount)
        st.CurrentSlot = 0;
    PurgeIfConnected(c.ComPort1);

    PollSlot& s = st.current();
    SlotRequest request = SlotRequest::Read;
    if (s.WritePending != 0) {
        request = s.WriteSent ? SlotRequest::WriteAwaited : SlotRequest::Write;
        if (!s.WriteSent) {
            if (c.observer)
                c.observer->writeGoingOut(st.CurrentSlot, s);
            SendWriteRequest(c, s.DeviceAddress, s.WriteRegister, s.WriteValue, WaitMs(st));
            s.WriteSent = 1;
        }
    } else {
        SendReadRequest(c, s.DeviceAddress, s.ReadRegister, s.ReadCount, WaitMs(st));
    }
    st.AwaitingReply = true;
    st.ReplyCountdown = st.ReplyTimeout;
    if (c.observer)
        c.observer->slotTurn(st.CurrentSlot, request, s);

    if (st.CurrentSlot == st.SlotCount - 1) {
        st.PollCycleActive = false;
        if (!AnySlotAnswered(st, st.SlotCount))
            c.view.setIndicator(IndicatorRed);
    }
}

void CountdownStep(Context& c)
{
    PollState& st = c.st;
    // A reply received in the same wake as the last tick of its wait answers it.
    if (st.ReplyCountdown == 1) {
        c.ComPort1.deliverReceived();
        if (!st.AwaitingReply)
            return;
    }
    if (--st.ReplyCountdown != 0)
        return;
    PollSlot& s = st.current();
    s.SlotAnswered = 0;
    const bool writeDropped = s.WriteSent;
    if (s.WriteSent) {
        s.WritePending = 0;
        s.WriteSent = 0;
    }
    if (st.PollCycleActive)
        c.view.setIndicator(IndicatorRed);
    st.AwaitingReply = false;
    st.Line.ended();
    if (c.observer)
        c.observer->slotTimedOut(st.CurrentSlot, s, writeDropped);
}

void IdleStep(Context& c)
{
    PollState& st = c.st;
    if (!st.PollCycleActive && !st.AwaitingReply)
        ++st.IdleTicks;
    if (st.IdleTicks >= static_cast<uint32_t>(st.PollPeriodTicks)) {
        st.IdleTicks = 0;
        st.PollCycleActive = true;
        // Answers from before a line was lost or a connect failed to open the port are no
        // answers of this line: with the port closed the indicator stays red.
        const bool answered = AnySlotAnswered(st, 5) && c.ComPort1.connected();
        c.view.setIndicator(answered ? IndicatorGreen : IndicatorRed);
    }
}

} // namespace

void StopPolling(Context& c)
{
    PollState& st = c.st;
    c.Timer1.setEnabled(false);
    // A request on the line gets no answer any more, a poll request nor an exchange's.
    if (st.AwaitingReply)
        st.Line.ended();
    st.AwaitingReply = false;
    st.ExchangeWaiting = false;
    st.PollCycleActive = false;
    st.CurrentSlot = 0;
    c.view.setIndicator(IndicatorRed);
}

void SettleLine(Context& c)
{
    PurgeIfConnected(c.ComPort1);
    c.ComDataPacket1.discardPartial();
    c.st.Line.settled();
}

void PurgeIfConnected(ComPort& port)
{
    if (port.connected())
        port.clearBuffer(true, true);
}

void Timer1Timer(Context& c)
{
    PollState& st = c.st;
    // No poll on a closed port: a tick that still comes stops the cycle instead.
    if (!c.ComPort1.connected()) {
        StopPolling(c);
        return;
    }
    st.Line.tick();
    if (st.PollCycleActive && !st.AwaitingReply) {
        // A reply that may still be on its way would answer the next request: the send waits
        // until the line has been quiet for as long as such a reply was waited for, and the line
        // is purged before it.
        if (!st.Line.unsettled() || st.Line.quietLongEnough()) {
            if (st.Line.unsettled())
                SettleLine(c);
            SendStep(c);
        }
    }
    if (c.st.AwaitingReply && c.st.ReplyCountdown != 0)
        CountdownStep(c);
    IdleStep(c);
}

int QuietTicksAhead(const PollState& st)
{
    if (st.PollCycleActive || st.AwaitingReply)
        return 0;
    // The tick that makes IdleTicks reach the period starts the cycle; the ones before it only
    // count. The period compares as unsigned, as in the idle step: a negative one never elapses.
    const uint64_t period = static_cast<uint32_t>(st.PollPeriodTicks);
    const uint64_t next = uint64_t(st.IdleTicks) + 1;
    if (period <= next)
        return 0;
    return static_cast<int>(std::min<uint64_t>(period - next, INT_MAX));
}

} // namespace lumo

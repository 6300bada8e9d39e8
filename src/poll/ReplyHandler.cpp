#include "poll/ReplyHandler.h"

#include "common/EventPump.h"
#include "poll/Context.h"
#include "poll/Observer.h"
#include "poll/PollCycle.h"
#include "poll/PollState.h"
#include "poll/View.h"
#include "protocol/ModbusAscii.h"

#include <QLocale>

namespace lumo {

namespace {

void StoreValues(PollSlot& s, const protocol::DecodedReply& r)
{
    const int count = qMin<int>(s.ReadCount, ValuesPerSlot);
    for (int i = 0; i < count; ++i) {
        if (!s.PairValues) {
            s.SlotValues[i] = r.values[i];
        } else if (i % 2 == 0) {
            const uint32_t high = i + 1 < ValuesPerSlot ? r.values[i + 1] : 0;
            s.SlotValues[i] = static_cast<int32_t>(r.values[i] + 65536u * high);
        } else {
            s.SlotValues[i] = 0;
        }
    }
}

// The device's values in their controls. A point the operator holds in its field stays theirs.
void ShowReply(Context& c, uint32_t slot, int32_t v)
{
    PollState& st = c.st;
    View& view = c.view;
    switch (slot) {
    case 0:
        view.showInput(v);
        break;
    case 1:
        view.showOutput(v);
        break;
    case 2:
        if (!st.DACminEditing)
            view.showPoint(CalibrationPoint::At4mA, v);
        break;
    case 3:
        if (!st.DACmaxEditing)
            view.showPoint(CalibrationPoint::At20mA, v);
        break;
    case 4:
        view.showPointPosition(v);
        break;
    default:
        break;
    }
}

ReplyVerdict Refused(protocol::ReplyCheck check)
{
    switch (check) {
    case protocol::ReplyCheck::Lrc:
        return ReplyVerdict::Lrc;
    case protocol::ReplyCheck::Function:
        return ReplyVerdict::Function;
    default:
        return ReplyVerdict::Length;
    }
}

// What the handling did with one frame, for the observer.
struct Outcome {
    ReplyVerdict verdict;
    bool echo = false;
    ReplyFit fit = ReplyFit::Fits;
};

// A frame that is no reply to the request on the line: dropped, and the line is no longer known
// to be free of stale replies.
Outcome NotAnswer(PollState& st, ReplyFit fit)
{
    st.Line.strayFrame(MonotonicNowMs());
    return {ReplyVerdict::NotAnswer, false, fit};
}

// What a connect's or a search's reads get of their answers: the device's address, and the first
// value (two joined into one when the slot pairs them). Nothing is shown: these are no poll
// answers.
void HandOver(PollState& st, PollSlot& s, const protocol::DecodedReply& reply)
{
    st.Slots[0].DeviceAddress = reply.address;
    s.SlotValues[0] = s.PairValues ? int32_t(reply.values[0] + 65536u * reply.values[1])
                                   : int32_t(reply.values[0]);
}

// A frame judged, stored and shown: everything but the final purge and event processing.
Outcome HandleFrame(Context& c, const protocol::DecodedReply& reply, protocol::ReplyCheck check)
{
    PollState& st = c.st;
    if (check != protocol::ReplyCheck::Ok && check != protocol::ReplyCheck::Function)
        return {Refused(check)};
    // Only a frame that fits the request on the line, while it is on the line, answers it.
    const ReplyFit fit = st.AwaitingReply ? st.Line.judge(reply) : ReplyFit::NoRequest;
    if (fit == ReplyFit::Refused) {
        // The device refused this very request: nothing more is on its way for it, and the
        // request counts as unanswered.
        st.Line.refused();
        return {ReplyVerdict::Function, false, ReplyFit::Refused};
    }
    if (fit != ReplyFit::Fits)
        return NotAnswer(st, fit);
    if (check != protocol::ReplyCheck::Ok)
        return {ReplyVerdict::Function};
    const uint32_t slot = st.CurrentSlot;
    PollSlot& s = st.slot(slot);
    s.SlotAnswered = 1;
    if (reply.address == 0)
        return {ReplyVerdict::Address0};
    st.Line.answered();
    st.AwaitingReply = false;

    if (st.ExchangeActive) {
        HandOver(st, s, reply);
        return {ReplyVerdict::Accepted};
    }
    // The echo of the write on the line confirms it; it is no reading of the slot's register, so
    // the slot keeps the values of its last read and the window what it showed. What went out is
    // the line's to say: a command given while its echo was on its way has queued a new write,
    // which stays queued for the slot's next turn.
    if (st.Line.request().function == protocol::WriteSingleRegister) {
        if (s.WriteSent)
            ClearWriteRequest(st, slot);
        return {ReplyVerdict::Accepted, true};
    }
    StoreValues(s, reply);
    ShowReply(c, slot, s.SlotValues[0]);
    return {ReplyVerdict::Accepted, false};
}

void Tell(Observer& o, const Context& c, const QByteArray& text,
          const protocol::DecodedReply& reply, const Outcome& out, uint32_t slot, bool exchange)
{
    const PollSlot& s = c.st.Slots[slot % MaxSlots];
    ReceivedFrame frame{text, reply, out.verdict, slot, exchange, out.echo, s.SlotValues[0]};
    frame.fit = out.fit;
    if (out.verdict == ReplyVerdict::NotAnswer) {
        frame.got = MismatchedField(out.fit, reply);
        frame.expected = ExpectedField(out.fit, c.st.Line.request());
    }
    o.frameReceived(frame);
    if (out.verdict == ReplyVerdict::Accepted && !exchange)
        o.slotAnswered(slot, s, out.echo);
}

} // namespace

void ComDataPacket1Packet(Context& c, const QByteArray& text)
{
    const uint32_t slot = c.st.CurrentSlot;
    const bool exchange = c.st.ExchangeActive;
    // The one decode of the frame: its checks, the check against the request, the handling and
    // what the observer is told all use it.
    protocol::DecodedReply reply;
    const protocol::ReplyCheck check = protocol::CheckReply(text, reply);
    const Outcome out = HandleFrame(c, reply, check);
    if (c.observer)
        Tell(*c.observer, c, text, reply, out, slot, exchange);
    PurgeIfConnected(c.ComPort1);
    c.events.processEvents();
}

} // namespace lumo

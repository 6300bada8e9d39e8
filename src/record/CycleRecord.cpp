#include "record/CycleRecord.h"

#include "common/MonotonicClock.h"
#include "poll/Context.h"
#include "poll/PollState.h"
#include "poll/Readings.h"
#include "poll/View.h"
#include "protocol/Registers.h"
#include "transport/ComPort.h"

#include <cmath>

namespace lumo {

namespace {

template <class T> std::optional<T> Low16(const std::optional<int32_t>& v)
{
    if (!v)
        return std::nullopt;
    return static_cast<T>(static_cast<uint16_t>(*v & 0xFFFF));
}

} // namespace

std::optional<int16_t> CycleRow::rawInput() const { return Low16<int16_t>(values[0]); }

std::optional<double> CycleRow::reading() const
{
    const auto raw = rawInput();
    if (!raw)
        return std::nullopt;
    return *raw / std::pow(10.0, readingPlaces);
}

QString CycleRow::readingText(QChar decimal) const
{
    const auto raw = rawInput();
    if (!raw)
        return {};
    return InputReadingText(*raw, readingPlaces, decimal);
}

std::optional<uint16_t> CycleRow::dacCode() const { return Low16<uint16_t>(values[1]); }

std::optional<double> CycleRow::currentMa() const
{
    if (!values[1])
        return std::nullopt;
    // The main window's formula, on the slot's whole value.
    return 4.0 + static_cast<double>(*values[1]) * 16.0 / 65536.0;
}

std::optional<int16_t> CycleRow::point4mATenths() const { return Low16<int16_t>(values[2]); }
std::optional<int16_t> CycleRow::point20mATenths() const { return Low16<int16_t>(values[3]); }
std::optional<uint16_t> CycleRow::pointPosition() const { return Low16<uint16_t>(values[4]); }

CycleCollector::CycleCollector(const Context& c) : c_(c) {}

void CycleCollector::restart()
{
    const PollState& st = c_.st;
    // Between two cycles (the last slot done) the next request begins one.
    dropCycle(!st.AwaitingReply && st.CurrentSlot + 1 >= st.SlotCount);
    modes_.clear();
    modeIndex_ = -1;
    modeWrite_.reset();
    if (c_.ComPort1.connected()) {
        modes_ = c_.view.shownInputModes();
        modeIndex_ = c_.view.shownInputModeIndex();
    }
}

void CycleCollector::dropCycle(bool nextStarts)
{
    row_ = CycleRow{};
    rowValid_ = false;
    nextStarts_ = nextStarts;
    lastServed_ = -1;
    pending_ = -1;
    continuous_ = false;
}

void CycleCollector::slotTurn(uint32_t slot, SlotRequest request, const PollSlot& s)
{
    // Turns come in slot order; one that does not follow the last begins the cycle afresh, and a
    // turn while the last one is still out means that one was cut short.
    const bool wrapped = lastServed_ >= 0 && static_cast<int>(slot) <= lastServed_;
    if (pending_ >= 0 || wrapped)
        dropCycle(wrapped);
    if (lastServed_ < 0) {
        rowValid_ = nextStarts_;
        nextStarts_ = false;
    }
    lastServed_ = static_cast<int>(slot);
    pending_ = static_cast<int>(slot);
    if (request == SlotRequest::Write)
        modeWrite_ = s.WriteRegister == reg::InputMode ? std::optional<uint16_t>(s.WriteValue)
                                                       : std::nullopt;
}

void CycleCollector::slotTimedOut(uint32_t slot, const PollSlot&, bool writeDropped)
{
    if (writeDropped)
        modeWrite_.reset();
    if (pending_ == static_cast<int>(slot))
        endTurn(slot);
}

void CycleCollector::slotAnswered(uint32_t slot, const PollSlot& s, bool echo)
{
    if (pending_ != static_cast<int>(slot))
        return; // not a poll request: the connect's reads
    if (echo) {
        // The echo carries the value written, not a reading.
        if (modeWrite_) // the echo fits the write on the line: register and value
            modeIndex_ = *modeWrite_;
        modeWrite_.reset();
    } else if (slot < RecordSlots) {
        row_.values[slot] = s.SlotValues[0];
        if (slot == 0)
            row_.readingPlaces = c_.view.inputPlaces();
    }
    endTurn(slot);
}

void CycleCollector::exchangeTimedOut(bool replyWait)
{
    // The wait for a poll request cut short before an exchange: that cycle is not completed.
    if (!replyWait && pending_ >= 0)
        dropCycle(false);
}

void CycleCollector::inputModesRead(const QStringList& names, int index)
{
    modes_ = names;
    modeIndex_ = index;
}

void CycleCollector::portEvent(PortEvent event, const QString&, qint32)
{
    if (event == PortEvent::BaudChanged || event == PortEvent::BaudNotSet ||
        event == PortEvent::BaudUnconfirmed)
        return;
    // Opened: polling starts afresh after the connect, with a whole cycle. Closed or lost: the
    // cycle under way goes on unanswered, or stops.
    dropCycle(event == PortEvent::Opened);
    // What was known of the device's input mode holds no longer.
    modes_.clear();
    modeIndex_ = -1;
    modeWrite_.reset();
}

void CycleCollector::endTurn(uint32_t slot)
{
    pending_ = -1;
    if (slot + 1 != c_.st.SlotCount)
        return;
    const bool valid = rowValid_;
    CycleRow done = std::move(row_);
    row_ = CycleRow{};
    rowValid_ = false;
    lastServed_ = -1;
    nextStarts_ = true;
    if (!valid)
        return;
    done.time = QDateTime::currentDateTime();
    done.monotonicMs = MonotonicNowMs();
    done.inputMode = modes_.value(modeIndex_);
    done.continuous = continuous_;
    continuous_ = true;
    if (onRow_)
        onRow_(done);
}

} // namespace lumo

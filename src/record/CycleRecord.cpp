#include "record/CycleRecord.h"

#include "poll/Context.h"
#include "poll/PollState.h"
#include "poll/ReplyHandler.h"
#include "protocol/Registers.h"

#include <QElapsedTimer>

#include <cmath>

namespace lumo {

namespace {

template <class T> std::optional<T> Low16(const std::optional<int32_t>& v)
{
    if (!v)
        return std::nullopt;
    return static_cast<T>(static_cast<uint16_t>(*v & 0xFFFF));
}

qint64 MonotonicNowMs()
{
    QElapsedTimer t;
    t.start();
    return t.msecsSinceReference();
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
    QString text = InsertDecimalPoint(QString::number(*raw), readingPlaces);
    if (decimal != QLatin1Char(','))
        text.replace(QLatin1Char(','), decimal);
    return text;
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
    row_ = CycleRow{};
    lastServed_ = -1;
    pending_ = -1;
    continuous_ = false;
}

void CycleCollector::slotTurn(uint32_t slot, SlotRequest request, const PollSlot& s)
{
    // A turn that does not follow the last one of this cycle: the cycle was cut short.
    if (pending_ >= 0 || static_cast<int>(slot) <= lastServed_)
        restart();
    lastServed_ = static_cast<int>(slot);
    pending_ = static_cast<int>(slot);
    if (request == SlotRequest::Write && s.WriteRegister == reg::InputMode)
        modeWrite_ = s.WriteValue;
    else if (request == SlotRequest::Write)
        modeWrite_.reset();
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
        if (modeWrite_ && static_cast<uint16_t>(s.SlotValues[0]) == *modeWrite_)
            modeIndex_ = *modeWrite_;
        modeWrite_.reset();
    } else if (slot < RecordSlots) {
        row_.values[slot] = s.SlotValues[0];
        if (slot == 0)
            row_.readingPlaces = DecimalPlacesShown(c_.view);
    }
    endTurn(slot);
}

void CycleCollector::exchangeTimedOut(bool replyWait)
{
    // The wait for a poll request cut short before an exchange: that cycle is not completed.
    if (!replyWait && pending_ >= 0)
        restart();
}

void CycleCollector::inputModesRead(const QStringList& names, int index)
{
    modes_ = names;
    modeIndex_ = index;
}

void CycleCollector::portEvent(PortEvent event, const QString&, qint32)
{
    if (event == PortEvent::BaudChanged)
        return;
    restart();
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
    row_.time = QDateTime::currentDateTime();
    row_.monotonicMs = MonotonicNowMs();
    row_.inputMode = modes_.value(modeIndex_);
    row_.continuous = continuous_;
    const CycleRow done = std::move(row_);
    row_ = CycleRow{};
    lastServed_ = -1;
    continuous_ = true;
    if (onRow_)
        onRow_(done);
}

} // namespace lumo

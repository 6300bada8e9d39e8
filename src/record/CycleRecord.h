#pragma once

#include "poll/Observer.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace lumo {

struct Context;

// The slots a row keeps: the input reading, the DAC code, the 4 mA point, the 20 mA point and the
// position of the decimal point.
constexpr int RecordSlots = 5;

// One completed poll cycle: what each slot answered in it. A slot that was not answered in this
// cycle (time-out, a write in its place, not served) has no value: never the one of an earlier
// cycle.
struct CycleRow {
    QDateTime time;         // local time at the end of the cycle
    qint64 monotonicMs = 0; // the same moment on the monotonic clock (QElapsedTimer's)
    std::array<std::optional<int32_t>, RecordSlots> values{};
    int readingPlaces = 0;   // the decimal places the main window showed the reading with
    QString inputMode;       // the input mode's name; empty when not known
    bool continuous = false; // no break since the previous row (port closed, cycle cut short)

    // The register of the input reading as a signed number, and the reading with its decimal
    // places (in the device's units).
    std::optional<int16_t> rawInput() const;
    std::optional<double> reading() const;
    // The reading as the main window shows it, with `decimal` for its decimal comma.
    QString readingText(QChar decimal) const;
    std::optional<uint16_t> dacCode() const;
    // 4 + code * 16 / 65536 mA.
    std::optional<double> currentMa() const;
    // The calibration points in tenths, signed.
    std::optional<int16_t> point4mATenths() const;
    std::optional<int16_t> point20mATenths() const;
    std::optional<uint16_t> pointPosition() const;
};

// Turns what the poll cycle does into one CycleRow per completed cycle: a cycle is completed when
// the request of the last slot in use has been answered or has timed out. Only a cycle seen from
// its first request on gives a row: one cut short (the port closed or lost, an exchange, polling
// stopped and started again), or one under way when listening began, gives none, and the next
// row is marked not continuous. The input mode comes from the connect's reads and from the echo
// of a write of the input-mode register.
//
// Attach it to the context's ObserverHub; rows go to the handler set with setOnRow.
class CycleCollector : public Observer {
public:
    explicit CycleCollector(const Context& c);

    void setOnRow(std::function<void(const CycleRow&)> onRow) { onRow_ = std::move(onRow); }
    // To be called when listening begins: forgets the cycle in progress (the next row is marked
    // not continuous) and takes the input mode the main window shows while the port is open.
    void restart();

    void slotTurn(uint32_t slot, SlotRequest request, const PollSlot& s) override;
    void slotTimedOut(uint32_t slot, const PollSlot& s, bool writeDropped) override;
    void slotAnswered(uint32_t slot, const PollSlot& s, bool echo) override;
    void exchangeTimedOut(bool replyWait) override;
    void inputModesRead(const QStringList& names, int index) override;
    void portEvent(PortEvent event, const QString& port, qint32 baudRate) override;

private:
    // Forgets the cycle in progress; `nextStarts`: the next request begins a cycle.
    void dropCycle(bool nextStarts);
    void endTurn(uint32_t slot);

    const Context& c_;
    std::function<void(const CycleRow&)> onRow_;
    CycleRow row_;
    bool rowValid_ = false;   // row_ holds a cycle seen from its first request
    bool nextStarts_ = false; // the next request is the first of a cycle
    int lastServed_ = -1;     // the last slot whose turn came in this cycle
    int pending_ = -1;        // the slot whose request is out
    bool continuous_ = false;
    std::optional<uint16_t> modeWrite_; // an input-mode write is out, with this value
    QStringList modes_;
    int modeIndex_ = -1;
};

} // namespace lumo

#pragma once

#include "poll/Observer.h"
#include "record/Journal.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>

namespace lumo {

// Follows the core's observer and journals every write the poll cycle sends, with its outcome:
// a pending line as the write goes out, then the outcome line under the same id once it is known:
//   confirmed      the echo came, and a register the poll cycle reads was read back with the
//                  value asked (one it does not read, the input mode or the reset: the echo);
//   refused        the device answered the write with an exception;
//   not_confirmed  no echo in time, the line lost or the port closed before it (the device may
//                  hold the value), or a read back that differs or never came;
//   not_sent       the port did not take the frame, or the write was dropped unsent (it was
//                  queued for another port).
// The value before is the device's: the register's last read answered on this connection (the
// input mode as the connect read it).
//
// A line that cannot be written is told through `failed`, once for each write, with the setting
// and the reason; the device's write goes on regardless.
class JournalListener : public Observer {
public:
    using Failed = std::function<void(const QString& message)>;
    // `write` stores an entry and returns the reason it could not (Journal::record).
    using Writer = std::function<QString(const JournalEntry&)>;
    JournalListener(Writer write, Failed failed);
    // A write still awaiting its outcome ends as not confirmed: the program ends before it.
    ~JournalListener() override;

    void frameSent(const QByteArray& frame, bool written) override;
    void frameReceived(const ReceivedFrame& frame) override;
    void writeGoingOut(uint32_t slot, const PollSlot& s) override;
    void slotTurn(uint32_t slot, SlotRequest request, const PollSlot& s) override;
    void slotTimedOut(uint32_t slot, const PollSlot& s, bool writeDropped) override;
    void slotAnswered(uint32_t slot, const PollSlot& s, bool echo) override;
    void inputModesRead(const QStringList& names, int index) override;
    void queuedWriteDropped(uint16_t reg, uint16_t value, const QString& forPort,
                            const QString& port) override;
    void portEvent(PortEvent event, const QString& port, qint32 baudRate) override;

    // The setting a register holds, as the window names it ("20 мА"), and a value of it in the
    // user's terms ("150" for the 20 mA point 1500; the input mode's name).
    static QString What(uint16_t reg);
    QString valueText(uint16_t reg, uint16_t value) const;

private:
    struct InFlight {
        JournalEntry entry;
        uint32_t slot = 0;
        bool echoed = false;
        bool awaitingReadBack = false;
    };

    JournalEntry newEntry(uint16_t reg, uint16_t value, int address, const QString& port) const;
    void record(JournalEntry& e);
    void finish(JournalOutcome outcome, const QString& detail);
    void echoed();
    void forgetDevice();

    Writer write_;
    Failed failed_;
    QString port_;
    QHash<uint16_t, uint16_t> known_; // register -> last value read on this connection
    QSet<uint16_t> polled_;           // registers the poll cycle reads
    QStringList modes_;
    std::optional<InFlight> inFlight_;
    // The last frame handed to the port: a write frame, and whether the port took it.
    bool lastFrameWrite_ = false;
    bool lastFrameWritten_ = false;
    QString lastFailedId_;
    int counter_ = 0;
};

} // namespace lumo

#pragma once

#include "poll/Observer.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace lumo {

// One line of the traffic: what happened, kept as the core reported it; the text is made only
// when the line is shown or saved.
struct TrafficEvent {
    enum class Kind : uint8_t {
        Sent,            // a request written to the port
        SendFailed,      // a request the port refused to write
        Received,        // a frame from the line, with the reply handler's verdict
        SlotTimeout,     // a poll request that got no accepted reply in time
        WriteAwaited,    // a slot's turn that sent nothing: its write still awaits its echo
        ExchangeTimeout, // the reply wait of an exchange ended without a reply
        PollWaitCut,     // the wait for a poll request cut short before an exchange
        PortOpened,
        PortClosed,
        PortLost,
        BaudChanged,
        BaudNotSet,        // a raw network port: the server's speed applies
        BaudUnconfirmed,   // the server did not confirm the speed asked
        WriteForOtherPort, // a write queued for one port, dropped on connecting to another
    };

    Kind kind = Kind::Sent;
    ReplyVerdict verdict = ReplyVerdict::Accepted; // Received
    bool exchange = false;                         // Received: held by an exchange
    bool writeDropped = false;                     // SlotTimeout: the slot's write was given up
    uint32_t slot = 0;                             // SlotTimeout, WriteAwaited
    bool answersRead = false;                      // Received: reg is the read it answers
    uint16_t reg = 0;                              // SlotTimeout, WriteAwaited, Received
    uint16_t value = 0; // SlotTimeout: the count read, or the value of the write given up
    ReplyFit fit = ReplyFit::Fits; // Received, NotAnswer: what did not fit the request
    int got = 0, expected = 0;     // Received, NotAnswer: that field in the frame and the request
    qint32 baudRate = 0;           // port events
    qint64 msecsSinceEpoch = 0;    // when it happened
    QByteArray frame;              // Sent, SendFailed, Received
    protocol::DecodedReply reply;  // Received: what the decoder read from the frame
    QString port;                  // port events, WriteForOtherPort (the port connected)
    QString forPort;               // WriteForOtherPort: the port the write was given for
};

// The time of day with milliseconds, "14:05:03.123", in local time.
QString TrafficTime(qint64 msecsSinceEpoch);
// A frame as text: ":" and its characters without CR LF; any byte that is not printable ASCII as
// \xNN.
QString TrafficFrameText(const QByteArray& frame, bool withColon);
// Where a register's name is known, its name: "ток выхода" for 0x0135; empty otherwise.
QString RegisterName(uint16_t reg);
// What the event means for this device: "чтение 0x0135 (ток выхода) ×1", "ответ: 32768",
// "отброшен: LRC", "тайм-аут: слот 1, чтение 0x0135 (ток выхода)" ...
QString TrafficMeaning(const TrafficEvent& e);
// The whole line: time, direction ("→" sent, "←" received, "·" anything else), the frame, and
// its meaning.
QString TrafficLine(const TrafficEvent& e);

// Turns the observer's calls into TrafficEvents, stamped with the time they came, and hands each
// to the handler.
class TrafficTap : public Observer {
public:
    explicit TrafficTap(std::function<void(TrafficEvent&&)> onEvent);

    void frameSent(const QByteArray& frame, bool written) override;
    void frameReceived(const ReceivedFrame& frame) override;
    void slotTurn(uint32_t slot, SlotRequest request, const PollSlot& s) override;
    void slotTimedOut(uint32_t slot, const PollSlot& s, bool writeDropped) override;
    void exchangeTimedOut(bool replyWait) override;
    void portEvent(PortEvent event, const QString& port, qint32 baudRate) override;
    void queuedWriteDropped(uint16_t reg, uint16_t value, const QString& forPort,
                            const QString& port) override;

private:
    void emitEvent(TrafficEvent&& e);

    std::function<void(TrafficEvent&&)> onEvent_;
    std::optional<uint16_t> lastRead_;
};

} // namespace lumo

#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include "protocol/Confirmation.h"

#include <cstdint>
#include <vector>

namespace lumo {

struct Context;
struct PollSlot;
class ComPort;

// What the reply handler made of one received frame. The decoder refuses a frame for its Length
// (even, or too short for its fields), its Lrc or its Function (an exception reply, or a code the
// tool does not take). Address0: a frame that passed the checks but came from address 0; it marks
// the slot answered and the wait goes on. NotAnswer: a stray frame, one that passed the checks but
// does not fit the request on the line (CheckConfirmation) or came while no request was on the
// line (`fit` NoRequest): a late reply to an earlier request, or one for another device; it is
// dropped, the wait goes on, and the line is unsettled.
enum class ReplyVerdict : uint8_t { Accepted, Length, Lrc, Function, Address0, NotAnswer };

// What the send step did on a poll slot's turn: sent its read, sent its queued write, or sent
// nothing because the slot's write is out and its echo still awaited.
enum class SlotRequest : uint8_t { Read, Write, WriteAwaited };

// BaudNotSet: the port opened on a line whose speed it cannot set (raw TCP); the server's applies.
// BaudUnconfirmed: the server was asked for the speed and did not confirm it (RFC 2217).
enum class PortEvent : uint8_t { Opened, Closed, Lost, BaudChanged, BaudNotSet, BaudUnconfirmed };

// One received frame as the reply handler saw it. `text` is what the framer delivered (no ":"
// and LF; the CR kept); `reply` is what the decoder read from it (all zero for a frame refused
// for its Length or Lrc). `slot` is CurrentSlot when it arrived; `exchange` tells that an
// identification or search exchange held it (ExchangeActive). For an Accepted frame on the
// ordinary path `echo` tells that it was taken as the echo of the slot's write, and `value`
// is the slot's first stored value.
struct ReceivedFrame {
    const QByteArray& text;
    const protocol::DecodedReply& reply;
    ReplyVerdict verdict;
    uint32_t slot;
    bool exchange;
    bool echo;
    int32_t value;
    // NotAnswer: what did not fit, what the frame held there and what the request wanted.
    ReplyFit fit = ReplyFit::Fits;
    int got = 0;
    int expected = 0;
};

// The one place where the core tells what it does on the link and in the poll cycle. Every
// method is called on the GUI thread, from inside the core's handlers, after the core has done
// its step; a listener must not change the poll state, and must not wait.
//
// The core calls it through Context::observer, which is null while nobody listens: then each
// place costs one test of a pointer and nothing is built.
class Observer {
public:
    virtual ~Observer() = default;

    // A request frame (":" ... CR LF) handed to the port; `written` is false when the write
    // failed. Frames for a closed port are not written and not reported.
    virtual void frameSent(const QByteArray& frame, bool written);
    virtual void frameReceived(const ReceivedFrame& frame);

    // The send step is about to hand the slot's queued write to the port: whoever must keep a
    // record of it does so now, so that a program killed once the frame is out leaves one.
    virtual void writeGoingOut(uint32_t slot, const PollSlot& s);
    // The send step served `slot` (its fields as they were used).
    virtual void slotTurn(uint32_t slot, SlotRequest request, const PollSlot& s);
    // The slot's request got no accepted reply in time; `writeDropped`: its write was given up.
    virtual void slotTimedOut(uint32_t slot, const PollSlot& s, bool writeDropped);
    // An accepted reply ended the wait for the slot's request on the ordinary path (ExchangeActive
    // clear): the slot's values are stored and shown. `echo`: the reply was taken as the echo of
    // the slot's write. A connect's and a search's reads are never reported here.
    virtual void slotAnswered(uint32_t slot, const PollSlot& s, bool echo);

    // DetectTimer ended a wait: the reply wait of a blocking exchange (`replyWait`), or the
    // wait for an outstanding poll request before an exchange starts.
    virtual void exchangeTimedOut(bool replyWait);
    // The connect command has read the input-mode names and the current mode (-1: none).
    virtual void inputModesRead(const QStringList& names, int index);
    // A write queued while the link was closed, for `forPort`, was dropped unsent: the connect
    // made was to `port`, another line.
    virtual void queuedWriteDropped(uint16_t reg, uint16_t value, const QString& forPort,
                                    const QString& port);

    // The port was opened, closed, lost (closed because the line failed), changed speed, or
    // opened without being able to set it.
    virtual void portEvent(PortEvent event, const QString& port, qint32 baudRate);
};

// Hands every call on to any number of listeners, in the order they were added. While it has
// listeners it is the context's observer; with none the context's observer is null again.
// Listeners may be added or removed from inside a call: a removed one gets no further calls, an
// added one gets the next call.
class ObserverHub : public QObject, public Observer {
    Q_OBJECT
public:
    explicit ObserverHub(Context& c, QObject* parent = nullptr);
    ~ObserverHub() override;

    void add(Observer* listener);
    void remove(Observer* listener);
    bool contains(const Observer* listener) const;
    bool empty() const { return count_ == 0; }

    void frameSent(const QByteArray& frame, bool written) override;
    void frameReceived(const ReceivedFrame& frame) override;
    void writeGoingOut(uint32_t slot, const PollSlot& s) override;
    void slotTurn(uint32_t slot, SlotRequest request, const PollSlot& s) override;
    void slotTimedOut(uint32_t slot, const PollSlot& s, bool writeDropped) override;
    void slotAnswered(uint32_t slot, const PollSlot& s, bool echo) override;
    void exchangeTimedOut(bool replyWait) override;
    void inputModesRead(const QStringList& names, int index) override;
    void queuedWriteDropped(uint16_t reg, uint16_t value, const QString& forPort,
                            const QString& port) override;
    void portEvent(PortEvent event, const QString& port, qint32 baudRate) override;

private:
    template <class F> void each(F f);

    Context& c_;
    std::vector<Observer*> listeners_; // removed ones are null until the outermost call ends
    int count_ = 0;
    int depth_ = 0;
};

} // namespace lumo

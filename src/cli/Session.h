#pragma once

#include "cli/CliView.h"
#include "cli/Exit.h"
#include "cli/Options.h"
#include "common/EventPump.h"
#include "common/Timer.h"
#include "poll/Context.h"
#include "poll/Observer.h"
#include "poll/PollState.h"
#include "session/Core.h"
#include "transport/AnyComPort.h"
#include "transport/ComDataPacket.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace lumo::cli {

// The core of the main window without the window: the poll state, the port and its framer, the
// two timers and the event wait, wired as the window wires them, with a view of plain values.
// Every command of lumo-cli talks to the device through it, with the window's own code, and
// follows what happens through the core's observer.
class Session : public Observer {
public:
    // defaultIntervalMs: "Period" when --interval is not given.
    Session(const Options& options, int defaultIntervalMs);
    ~Session() override;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const Options& options;
    CliView view;

private:
    Core core_;

public:
    PollState& st = core_.st;
    AnyComPort& ComPort1 = core_.ComPort1;
    ComDataPacket& ComDataPacket1 = core_.ComDataPacket1;
    Timer& Timer1 = core_.Timer1;
    Timer& DetectTimer = core_.DetectTimer;
    EventPump& events = core_.events;
    Context& ctx = core_.ctx;
    // Listeners of what the link and the poll cycle do: the session itself, and whoever a command
    // adds (the per-cycle record of read and watch).
    ObserverHub& hub = core_.hub;

    // Ctrl+C: every wait ends, and the next check throws ExitInterrupted.
    void interrupt();
    bool interrupted() const { return interrupted_; }
    void throwIfInterrupted() const;

    // "Подключиться" on the port of --port. Throws Failure: ExitPort, ExitNoAnswer or ExitOtherKind
    // (what the line answered is then in kind()). A device that answers later than --timeout-ms
    // cannot be identified; when nothing was identified, or another kind only after probes that
    // met silence, a long wait on a quiet line times the device and names its kind: a late
    // "LUMO4-20" (or a late device of no known kind) is one that does not answer in time
    // (ExitNoAnswer, with the time it took and a --timeout-ms to try), a late one of another kind
    // is that kind (ExitOtherKind).
    void connect();
    // A device that answers, but later than --timeout-ms: how long it takes on a quiet line (to
    // the "LUMO4-20" probe, or its refusal), and its kind, identified with waits that leave it
    // room (empty when even then no kind's probes are all answered).
    struct LateAnswer {
        int ms = 0;
        QString kind;
    };
    // Opens the port and closes it again; nothing when the device does not answer in a long wait
    // (or the port does not open).
    std::optional<LateAnswer> lateAnswer(const QString& port, int address);
    // The failure for a device that answered after `ms`, later than --timeout-ms: no answer in
    // time for a "LUMO4-20" (or a device not identified), another kind for the rest.
    Failure lateFailure(const QString& port, const LateAnswer& late) const;
    QString kind() const { return kind_; }
    // The input mode the connect read, as an index into the device's list of modes; -1 when it
    // was not read, or is no index into the list (the list was not read, or a late reply of the
    // list's own reads was taken for the mode).
    int inputMode() const;
    // The port's name as the system knows it, for messages: /dev/ttyUSB0 for ttyUSB0.
    QString portPath() const;
    // Where the device is, for JSON results: port, baud and the address it answered at. The baud
    // is null for a raw network port: the line runs at the server's speed, which is not known.
    QJsonObject where() const;
    // The speed of `port` for messages ("9600 бод", or the server's) and for JSON.
    static QString SpeedText(const QString& port, qint32 baud);
    static QJsonValue SpeedJson(const QString& port, qint32 baud);
    // What a lost line was, for the message that ends a command: the server and why for a network
    // port, the cable and the adapter for a local one.
    QString lostText() const;

    // Runs the poll cycle until each of the given slots has been answered afresh; returns the
    // first value of each (SlotValues[0]). Throws ExitNoAnswer naming `what` of the first slot
    // whose request timed out, and ExitInterrupted.
    QHash<int, int32_t> pollSlots(const QList<int>& which, const QHash<int, QString>& what);

    // Stops the poll cycle between two requests, so that a blocking exchange of the command line
    // cannot take a late poll reply for its answer; resume() lets it go on where it stopped.
    void pause();
    void resume();

    // After a command of the window has queued its write into slot 0: runs the poll cycle until the
    // write has been served, then reads the register back (through its poll slot, or for the input
    // mode as the connect reads it).
    struct WriteCheck {
        uint16_t reg = 0;
        uint16_t value = 0;
        bool sent = false;    // the write request went out on the line
        bool refused = false; // the device answered it with an exception
        bool echoed = false;
        bool readBack = false;
        int32_t readValue = 0;
        bool confirmed() const { return echoed && readBack && uint16_t(readValue) == value; }
        // Sent, and neither confirmed nor known to be refused: the device may hold the value.
        bool uncertain() const { return sent && !refused && !(echoed && readBack); }
    };
    WriteCheck confirmWrite();
    // The write confirmWrite is checking or checked last, as far as it got (also after it threw).
    const WriteCheck& lastWrite() const { return write_; }

    // The window's reset command: the reset write in slot 0, then, after its echo and with a green
    // ball, the connect command twice. A reset echoed while the ball was red (a poll time-out just
    // before) is followed by the same reconnect here. Returns whether the device echoed the write.
    bool reset();

    // The line was lost (the port closed itself) since the session began.
    bool lineLost() const { return lineLost_; }

    // Runs events until done() or the time is up; false on time-out or interrupt.
    bool waitFor(const std::function<bool()>& done, int timeoutMs);
    // The longest a poll request of some slot can take to come round and be answered or time out.
    int cycleBoundMs() const;

    // Observer
    void frameSent(const QByteArray& frame, bool written) override;
    void frameReceived(const ReceivedFrame& frame) override;
    void slotTurn(uint32_t slot, SlotRequest request, const PollSlot& s) override;
    void slotTimedOut(uint32_t slot, const PollSlot& s, bool writeDropped) override;
    void slotAnswered(uint32_t slot, const PollSlot& s, bool echo) override;
    void portEvent(PortEvent event, const QString& port, qint32 baudRate) override;
    void exchangeTimedOut(bool replyWait) override;

    // Reply waits of identifications that timed out since the session began.
    int exchangeTimeouts() const { return exchangeTimeouts_; }
    // Frames of any kind received, and reply waits that timed out with nothing fitting heard,
    // since the session began: both together tell of a device that answers late.
    int framesReceived() const { return framesReceived_; }
    int silentTimeouts() const { return silentTimeouts_; }
    // Every port the session opened, by the name it was opened with.
    QStringList openedPorts() const { return openedPorts_; }
    // Why `port` does not open, as connect() reports it: ExitPort, ExitNoPermission or
    // ExitPortBusy.
    static Failure OpenFailure(const QString& port, const AnyComPort& p);

private:
    QString kind_;
    bool interrupted_ = false;
    bool lineLost_ = false;
    int linesLost_ = 0;
    // Slots waited for by pollSlots: answered (with their value) or timed out.
    QList<int> wanted_;
    QHash<int, int32_t> got_;
    int timedOut_ = -1;
    WriteCheck write_;
    bool writeFrameWritten_ = false; // the last request handed to the port was a write, written
    int exchangeTimeouts_ = 0;
    int framesReceived_ = 0;
    int silentTimeouts_ = 0; // reply waits that timed out with nothing fitting heard
    QElapsedTimer measuring_; // valid while lateAnswer() times its probe
    int lastFitMs_ = -1;
    QStringList openedPorts_;
};

// The core of a command line session, and of each candidate of a search at once: the window's
// slots addressed to --address, --timeout-ms for the reply wait and the poll request's time-out
// (never shorter than the window's). A network port's round trip is the user's to allow for in
// --timeout-ms.
CoreSetup CommandLineCore(int address, int timeoutMs);

// A session for a command, with Ctrl+C ending its waits.
std::unique_ptr<Session> StartSession(const Options& options, int defaultIntervalMs);

// Keeps a listener on the session's hub for its own lifetime.
class Listening {
public:
    Listening(ObserverHub& hub, Observer& listener) : hub_(hub), listener_(listener)
    {
        hub_.add(&listener_);
    }
    ~Listening() { hub_.remove(&listener_); }
    Listening(const Listening&) = delete;
    Listening& operator=(const Listening&) = delete;

private:
    ObserverHub& hub_;
    Observer& listener_;
};

} // namespace lumo::cli

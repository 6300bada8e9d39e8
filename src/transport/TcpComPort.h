#pragma once

#include "transport/ComPort.h"
#include "transport/NetPortName.h"
#include "transport/Rfc2217Codec.h"
#include "transport/TelnetCodec.h"

#include <QTcpSocket>

#include <functional>

namespace lumo {

// ComPort over a TCP connection to a serial device server, named "socket://HOST:PORT" (the line's
// bytes as they are; the server's speed applies) or "rfc2217://HOST:PORT" (Telnet with the COM
// port control option: speed, framing, modem lines and purges go to the server).
//
// open() waits at most openTimeout() for the name lookup, the connection and, over RFC 2217, the
// server's answer to the option and to the speed; events run meanwhile (a connect command clicked
// again finds the link busy). A server that refuses the option or confirms another speed than
// the one asked, or a connection that cannot be made in time, fails the open. Every wait ends
// early once the owner's cancel check says so (the program is closing or was interrupted).
//
// Received bytes are read in the readyRead slot, Telnet commands taken out, and go out of
// `received` one chunk per call from a queued call (or from deliverReceived(), whichever comes
// first). A connection closed by the server, reset, or found dead by TCP keep-alive closes the
// port once and emits lost().
class TcpComPort : public ComPort {
    Q_OBJECT
public:
    explicit TcpComPort(QObject* parent = nullptr);
    ~TcpComPort() override;

    void setPort(const QString& name) override;
    QString port() const override { return name_; }
    void setBaudRate(qint32 baud) override;
    qint32 baudRate() const override { return baud_; }
    void setParity(Parity parity) override;
    Parity parity() const override { return parity_; }

    void open() override;
    void close() override;
    bool connected() const override { return phase_ == Phase::Open; }
    void clearBuffer(bool input, bool output) override;
    void writeStr(const QByteArray& text) override;

    // A server has no list of ports to offer.
    QStringList enumComPorts() const override { return {}; }

    // Why the last open failed (empty after an open that succeeded).
    QString openErrorText() const { return openErrorText_; }
    void setOpenTimeout(int ms) { openTimeoutMs_ = ms; }
    int openTimeout() const { return openTimeoutMs_; }
    // The round trip to the server, measured as the port opened: the time the TCP connection
    // took to be set up, or over RFC 2217 the time the server took to confirm the speed, when it
    // did and that was longer. 0 before the first open.
    int roundTripMs() const { return roundTripMs_; }
    // The speed the server last confirmed over RFC 2217 (0: none yet).
    qint32 confirmedBaudRate() const { return control_.confirmedSpeed(); }
    // Why the line was lost last (the server closed it, reset it, stopped answering ...).
    QString lostReason() const { return lostReason_; }
    // The server closed the last connection having sent nothing of the line but, at most, a
    // short text of its own ("Port already in use" from a server that serves another client).
    bool turnedAway() const;
    // That text, trimmed; empty when there was none.
    QString serverSaid() const;
    // Checked by every wait of the port: true ends it (an open then fails).
    void setCancel(std::function<bool()> cancelled) { cancelled_ = std::move(cancelled); }

private:
    enum class Phase : uint8_t { Closed, Opening, Open };

    bool telnet() const { return target_.mode == NetPortName::Mode::Rfc2217; }
    [[noreturn]] void openFailed(const QString& why);
    bool cancelled() const { return cancelled_ && cancelled_(); }
    // Runs the event loop until done(), `deadline` (on MonotonicNowMs()) or the cancel check;
    // looks at done() at least every `pollMs` when given.
    bool waitUntil(const std::function<bool()>& done, qint64 deadline, int pollMs = 0);
    struct Turned {}; // the server closed the connection during the negotiation
    // An open that runs out of time in a try after the server turned it away reports that, its
    // last answer, rather than the try it cut short; `own` otherwise.
    QString outOfTime(const QString& own) const;
    QList<QHostAddress> resolve(qint64 deadline);
    void connectTo(const QList<QHostAddress>& addresses, qint64 deadline);
    void negotiate(qint64 deadline);
    // The server confirmed another speed than the one last asked.
    bool speedRefused() const;
    QString speedRefusedText() const;
    void tellUnconfirmed();
    void sendSettings();
    void sendBaudRate();
    void send(const QByteArray& bytes, bool flush);

    void onReadyRead();
    void onNegotiation(uint8_t verb, uint8_t option);
    void onSubnegotiation(uint8_t option, const QByteArray& payload);
    void onGone();
    void onError(QAbstractSocket::SocketError error);
    void dropLine();
    // Closes without telling; false when the port was closed already. A graceful close lets the
    // server close its side first.
    bool closeLine(bool graceful = true);
    void setKeepAlive();
    void ackAtOnce();

    QTcpSocket socket_;
    TelnetCodec codec_;
    Rfc2217Codec control_;
    QString name_ = QLatin1String(UnnamedComPort);
    NetPortName target_;
    qint32 baud_ = 115200;
    bool settingSpeed_ = false;
    // A server that left a speed unconfirmed: its next opens and speed changes do not wait for
    // the confirmation again, and it is told about once.
    QString unconfirmingServer_;
    Parity parity_ = Parity::None;
    Phase phase_ = Phase::Closed;
    int openTimeoutMs_ = 3000;
    int roundTripMs_ = 0;
    QString openErrorText_;
    QString turnedText_; // why the server turned this open's last try away; empty if it did not
    QString lostReason_;
    QByteArray heard_; // the first line bytes of the connection, up to HeardMax
    static constexpr int HeardMax = 128;
    std::function<bool()> cancelled_;
};

} // namespace lumo

#include "link/TcpComPort.h"

#include "link/LinkLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace lumo {

namespace {

// Telnet options the port speaks.
constexpr uint8_t OptBinary = 0;
constexpr uint8_t OptSuppressGoAhead = 3;
constexpr uint8_t OptComPort = 44;

// COM port control commands, as the client sends them; the server answers with 100 added.
constexpr uint8_t SetBaudRate = 1;
constexpr uint8_t SetDataSize = 2;
constexpr uint8_t SetParity = 3;
constexpr uint8_t SetStopSize = 4;
constexpr uint8_t SetControl = 5;
constexpr uint8_t NotifyLineState = 6;
constexpr uint8_t NotifyModemState = 7;
constexpr uint8_t PurgeData = 12;
constexpr uint8_t ServerOffset = 100;

constexpr uint8_t ControlNoFlowControl = 1;
constexpr uint8_t ControlDtrOff = 9;
constexpr uint8_t ControlRtsOff = 12;

constexpr uint8_t PurgeReceive = 1;
constexpr uint8_t PurgeTransmit = 2;
constexpr uint8_t PurgeBoth = 3;

// How long a close waits for the server to close its side of the connection.
constexpr int CloseWaitMs = 300;
// How long to wait before trying again when a server turned the connection away while still
// closing the previous one.
constexpr int RetryPauseMs = 50;

// How long a speed change while open waits for the server to confirm it, so that the next
// request goes out at the new speed.
constexpr int BaudConfirmMs = 1000;

bool Supported(uint8_t option)
{
    return option == OptBinary || option == OptSuppressGoAhead || option == OptComPort;
}

uint8_t ParityCode(Parity p)
{
    switch (p) {
    case Parity::Odd:
        return 2;
    case Parity::Even:
        return 3;
    case Parity::Mark:
        return 4;
    case Parity::Space:
        return 5;
    case Parity::None:
        break;
    }
    return 1;
}

QByteArray BigEndian32(quint32 v)
{
    QByteArray out(4, '\0');
    out[0] = char(v >> 24);
    out[1] = char(v >> 16);
    out[2] = char(v >> 8);
    out[3] = char(v);
    return out;
}

qint64 Now() { return QDateTime::currentMSecsSinceEpoch(); }

} // namespace

TcpComPort::TcpComPort(QObject* parent) : ComPort(parent)
{
    codec_.onNegotiation = [this](uint8_t verb, uint8_t option) { onNegotiation(verb, option); };
    codec_.onSubnegotiation = [this](uint8_t option, const QByteArray& payload) {
        onSubnegotiation(option, payload);
    };
    connect(&socket_, &QTcpSocket::readyRead, this, &TcpComPort::onReadyRead);
    connect(&socket_, &QTcpSocket::disconnected, this, &TcpComPort::onGone);
    connect(&socket_, &QTcpSocket::errorOccurred, this, &TcpComPort::onError);
}

TcpComPort::~TcpComPort()
{
    QObject::disconnect(&socket_, nullptr, this, nullptr);
    closeLine(false);
}

void TcpComPort::setPort(const QString& name)
{
    name_ = name;
    if (phase_ != Phase::Open)
        return;
    close();
    open();
}

void TcpComPort::setBaudRate(qint32 baud)
{
    const bool changed = baud != baud_;
    baud_ = baud;
    if (phase_ == Phase::Open && telnet() && changed) {
        const qint32 before = confirmations_;
        sendBaudRate();
        if (!waitUntil([&] { return confirmations_ != before || phase_ != Phase::Open; },
                       Now() + BaudConfirmMs))
            qCDebug(lcLink) << name_ << "the server has not confirmed" << baud_ << "baud";
    }
    if (changed)
        emit baudRateChanged();
}

void TcpComPort::setParity(Parity parity)
{
    const bool changed = parity != parity_;
    parity_ = parity;
    if (phase_ == Phase::Open && telnet() && changed)
        sendComPort(SetParity, QByteArray(1, char(ParityCode(parity_))));
}

void TcpComPort::open()
{
    if (phase_ != Phase::Closed)
        return;
    openErrorText_.clear();
    const auto parsed = ParseNetPortName(name_);
    if (!parsed)
        openFailed(QStringLiteral("неверное имя сетевого порта, нужно socket://ХОСТ:ПОРТ или "
                                  "rfc2217://ХОСТ:ПОРТ"));
    target_ = *parsed;
    codec_.reset();
    ++generation_;
    phase_ = Phase::Opening;

    const qint64 deadline = Now() + openTimeoutMs_;
    for (;;) {
        try {
            connectAndNegotiate(deadline);
            break;
        } catch (const Turned&) {
            // The server closed a connection it had just accepted: busy with one that has just
            // ended. Try again while the open may still take time.
            socket_.abort();
            codec_.reset();
            waitUntil([] { return false; }, std::min(deadline, Now() + RetryPauseMs));
            if (Now() >= deadline)
                openFailed(QStringLiteral("сервер закрыл соединение при согласовании RFC 2217"));
        }
    }

    phase_ = Phase::Open;
    qCDebug(lcLink) << "opened" << name_ << baud_;
    emit opened();
    if (!telnet()) {
        qCDebug(lcLink).noquote() << name_ +
                                         QStringLiteral(": скорость не задаётся (TCP без "
                                                        "RFC 2217), действует скорость сервера");
        emit baudRateNotSet();
    }
}

void TcpComPort::connectAndNegotiate(qint64 deadline)
{
    local_.fill(Opt::No);
    remote_.fill(Opt::No);
    confirmedBaud_ = 0;
    confirmations_ = 0;
    socket_.connectToHost(target_.host, target_.port);
    waitUntil(
        [this] {
            return socket_.state() == QAbstractSocket::ConnectedState ||
                   socket_.state() == QAbstractSocket::UnconnectedState;
        },
        deadline);
    if (socket_.state() != QAbstractSocket::ConnectedState) {
        const QString why = socket_.state() == QAbstractSocket::UnconnectedState
                                ? socket_.errorString()
                                : QStringLiteral("нет соединения за %1 мс").arg(openTimeoutMs_);
        openFailed(why);
    }
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    setKeepAlive();
    ackAtOnce();
    if (telnet())
        negotiate(deadline);
}

void TcpComPort::openFailed(const QString& why)
{
    openErrorText_ = why;
    qCDebug(lcLink) << "open" << name_ << "failed:" << why;
    phase_ = Phase::Closed;
    ++generation_;
    socket_.abort();
    throw ComPortError(why.toStdString());
}

void TcpComPort::negotiate(qint64 deadline)
{
    local_[OptComPort] = Opt::WantYes;
    local_[OptBinary] = Opt::WantYes;
    remote_[OptBinary] = Opt::WantYes;
    local_[OptSuppressGoAhead] = Opt::WantYes;
    remote_[OptSuppressGoAhead] = Opt::WantYes;
    send(TelnetCodec::command(TelnetCodec::WILL, OptComPort) +
             TelnetCodec::command(TelnetCodec::WILL, OptBinary) +
             TelnetCodec::command(TelnetCodec::DO, OptBinary) +
             TelnetCodec::command(TelnetCodec::WILL, OptSuppressGoAhead) +
             TelnetCodec::command(TelnetCodec::DO, OptSuppressGoAhead),
         true);
    const auto gone = [this] { return socket_.state() != QAbstractSocket::ConnectedState; };
    waitUntil([&] { return local_[OptComPort] != Opt::WantYes || gone(); }, deadline);
    if (gone())
        throw Turned{};
    if (local_[OptComPort] == Opt::WantYes)
        openFailed(QStringLiteral("сервер не ответил на согласование RFC 2217 за %1 мс")
                       .arg(openTimeoutMs_));
    if (local_[OptComPort] == Opt::No)
        openFailed(QStringLiteral("сервер не поддерживает RFC 2217 (управление COM-портом)"));

    sendSettings();
    // The speed must be in force before the first request; the rest the server applies in order.
    if (!waitUntil([&] { return confirmations_ > 0 || gone(); }, deadline))
        qCDebug(lcLink) << name_ << "the server has not confirmed the speed";
    if (gone())
        throw Turned{};
}

void TcpComPort::sendSettings()
{
    sendBaudRate();
    sendComPort(SetDataSize, QByteArray(1, char(8)));
    sendComPort(SetParity, QByteArray(1, char(ParityCode(parity_))));
    sendComPort(SetStopSize, QByteArray(1, char(1)));
    sendComPort(SetControl, QByteArray(1, char(ControlNoFlowControl)));
    // DTR and RTS inactive. A server in front of a line without modem lines may refuse these;
    // that is no reason to refuse the port.
    sendComPort(SetControl, QByteArray(1, char(ControlDtrOff)));
    sendComPort(SetControl, QByteArray(1, char(ControlRtsOff)));
    socket_.flush();
}

void TcpComPort::sendBaudRate()
{
    sendComPort(SetBaudRate, BigEndian32(quint32(baud_)));
    socket_.flush();
}

void TcpComPort::sendComPort(uint8_t command, const QByteArray& value)
{
    send(TelnetCodec::subnegotiation(OptComPort, char(command) + value), false);
}

// Bytes written without a flush go out on the next pass of the event loop, together with
// anything written after them: a purge and the request that follows it leave as one segment.
void TcpComPort::send(const QByteArray& bytes, bool flush)
{
    if (socket_.state() != QAbstractSocket::ConnectedState)
        return;
    socket_.write(bytes);
    if (flush)
        socket_.flush();
}

bool TcpComPort::waitUntil(const std::function<bool()>& done, qint64 deadline)
{
    QTimer wake;
    wake.setSingleShot(true);
    while (!done()) {
        const qint64 left = deadline - Now();
        if (left <= 0)
            return false;
        wake.start(int(left));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents |
                                        QEventLoop::ExcludeUserInputEvents);
    }
    return true;
}

void TcpComPort::close()
{
    if (closeLine())
        emit closed();
}

bool TcpComPort::closeLine(bool graceful)
{
    ++generation_;
    if (phase_ == Phase::Closed)
        return false;
    phase_ = Phase::Closed;
    // A server serves one connection at a time and frees the line only once it has closed its
    // side; so let it, briefly, that an open right after this one finds the line free.
    if (graceful)
        socket_.disconnectFromHost();
    if (graceful && socket_.state() != QAbstractSocket::UnconnectedState)
        waitUntil([this] { return socket_.state() == QAbstractSocket::UnconnectedState; },
                  Now() + CloseWaitMs);
    socket_.abort();
    qCDebug(lcLink) << "closed" << name_;
    return true;
}

void TcpComPort::clearBuffer(bool input, bool output)
{
    if (phase_ != Phase::Open)
        throw ComPortError("The port is not open");
    if (input) {
        ++generation_;
        // What the socket holds was received before the clear: its data goes, its commands
        // still count.
        const QByteArray pending = socket_.readAll();
        if (telnet() && !pending.isEmpty())
            codec_.feed(pending);
    }
    if (telnet() && (input || output))
        sendComPort(PurgeData, QByteArray(1, char(input && output ? PurgeBoth
                                                  : input         ? PurgeReceive
                                                                  : PurgeTransmit)));
}

void TcpComPort::writeStr(const QByteArray& text)
{
    if (phase_ != Phase::Open)
        throw ComPortError("The port is not open");
    const QByteArray bytes = telnet() ? TelnetCodec::escape(text) : text;
    if (socket_.write(bytes) != bytes.size())
        throw ComPortError(socket_.errorString().toStdString());
    socket_.flush();
}

void TcpComPort::onReadyRead()
{
    const QByteArray bytes = socket_.readAll();
    if (bytes.isEmpty())
        return;
    ackAtOnce();
    const QByteArray chunk = telnet() ? codec_.feed(bytes) : bytes;
    // Bytes before the port is open belong to no request of this connection.
    if (chunk.isEmpty() || phase_ != Phase::Open)
        return;
    qCDebug(lcFrames) << "rx" << chunk;
    const quint64 gen = generation_;
    QMetaObject::invokeMethod(
        this,
        [this, gen, chunk] {
            if (gen == generation_ && phase_ == Phase::Open)
                emit received(chunk);
        },
        Qt::QueuedConnection);
}

void TcpComPort::onNegotiation(uint8_t verb, uint8_t option)
{
    using C = TelnetCodec;
    switch (verb) {
    case C::DO:
        if (local_[option] == Opt::WantYes) {
            local_[option] = Opt::Yes;
        } else if (local_[option] == Opt::No) {
            if (Supported(option)) {
                local_[option] = Opt::Yes;
                send(C::command(C::WILL, option), true);
            } else {
                send(C::command(C::WONT, option), true);
            }
        }
        break;
    case C::DONT:
        if (local_[option] == Opt::Yes)
            send(C::command(C::WONT, option), true);
        local_[option] = Opt::No;
        break;
    case C::WILL:
        if (remote_[option] == Opt::WantYes) {
            remote_[option] = Opt::Yes;
        } else if (remote_[option] == Opt::No) {
            if (Supported(option)) {
                remote_[option] = Opt::Yes;
                send(C::command(C::DO, option), true);
            } else {
                send(C::command(C::DONT, option), true);
            }
        }
        break;
    case C::WONT:
        if (remote_[option] == Opt::Yes)
            send(C::command(C::DONT, option), true);
        remote_[option] = Opt::No;
        break;
    default:
        break;
    }
}

void TcpComPort::onSubnegotiation(uint8_t option, const QByteArray& payload)
{
    if (option != OptComPort || payload.isEmpty())
        return;
    const auto command = static_cast<uint8_t>(payload[0]);
    if (command == SetBaudRate + ServerOffset && payload.size() >= 5) {
        const auto b = [&](int i) { return quint32(static_cast<uint8_t>(payload[i])); };
        confirmedBaud_ = qint32(b(1) << 24 | b(2) << 16 | b(3) << 8 | b(4));
        ++confirmations_;
        qCDebug(lcLink) << name_ << "server speed" << confirmedBaud_;
    } else if (command == NotifyLineState + ServerOffset ||
               command == NotifyModemState + ServerOffset) {
        qCDebug(lcLink) << name_ << "server line state" << payload.toHex(' ');
    } else if (command > ServerOffset + PurgeData || command <= ServerOffset) {
        qCDebug(lcLink) << name_ << "server says" << payload.toHex(' ');
    }
}

void TcpComPort::onGone()
{
    // While opening, open() looks at the socket itself.
    if (phase_ == Phase::Open && socket_.state() != QAbstractSocket::ConnectedState)
        dropLine();
}

void TcpComPort::onError(QAbstractSocket::SocketError error)
{
    // Reset, unreachable, keep-alive or user time-out: the connection is gone for good.
    if (phase_ == Phase::Open && error != QAbstractSocket::SocketTimeoutError)
        dropLine();
}

void TcpComPort::dropLine()
{
    qCDebug(lcLink) << "line lost:" << name_ << socket_.errorString();
    closeLine();
    emit lost();
}

// A server answers a purge at once and the device's reply a moment later. Should its socket wait
// for our acknowledgement of the first before it sends the second (Nagle's algorithm), a delayed
// acknowledgement here would hold every reply back by some 40 ms. The kernel falls back to delayed
// acknowledgements by itself, so this is asked again after every read.
void TcpComPort::ackAtOnce()
{
#ifdef Q_OS_LINUX
    const int fd = int(socket_.socketDescriptor());
    const int on = 1;
    if (fd >= 0)
        setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#endif
}

// A server that vanishes without closing (power cut, cable pulled) leaves a connection that looks
// idle; keep-alive probes find it dead within some 15 s, and unacknowledged requests within 10 s.
void TcpComPort::setKeepAlive()
{
    socket_.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
#ifdef Q_OS_LINUX
    const int fd = int(socket_.socketDescriptor());
    if (fd < 0)
        return;
    const int idle = 5, interval = 2, count = 3, userTimeout = 10000;
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
#endif
}

} // namespace lumo

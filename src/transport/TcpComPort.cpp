#include "transport/TcpComPort.h"

#include "common/MonotonicClock.h"
#include "platform/Sockets.h"
#include "transport/HostLookup.h"
#include "transport/LinkLog.h"
#include "transport/Rfc2217Codec.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace lumo {

namespace {

// How long a close waits for the server to close its side of the connection.
constexpr int CloseWaitMs = 300;
// How long to wait before trying again when a server turned the connection away while still
// closing the previous one.
constexpr int RetryPauseMs = 50;

// The most the socket holds of what the server sent and the port has not yet taken.
constexpr qint64 ReadBufferBytes = 4096;

// How long a speed change while open waits for the server to confirm it, so that the next
// request goes out at the new speed.
constexpr int BaudConfirmMs = 1000;

// How often a wait looks at a name lookup, which runs in a thread that cannot wake it.
constexpr int LookupPollMs = 5;

// What a failed connection means, for the operator, in the program's language.
QString SocketErrorText(const QTcpSocket& socket, const NetPortName& target)
{
    const QString where = QStringLiteral("%1:%2").arg(target.host).arg(target.port);
    switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("в соединении отказано: на %1 нет сервера").arg(where);
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("сервер %1 закрыл соединение").arg(where);
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("имя хоста «%1» не найдено").arg(target.host);
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("сервер %1 не отвечает").arg(where);
    case QAbstractSocket::NetworkError:
        return QStringLiteral("сеть до %1 недоступна или соединение оборвалось (%2)")
            .arg(where, socket.errorString());
    default:
        return QStringLiteral("ошибка соединения с %1 (%2)").arg(where, socket.errorString());
    }
}

} // namespace

TcpComPort::TcpComPort(QObject* parent) : ComPort(parent)
{
    codec_.onNegotiation = [this](uint8_t verb, uint8_t option) { onNegotiation(verb, option); };
    codec_.onSubnegotiation = [this](uint8_t option, const QByteArray& payload) {
        onSubnegotiation(option, payload);
    };
    // What a server sends beyond this waits in the kernel, and TCP holds the server back: a flood
    // neither fills memory nor hands the framer more than a small chunk at a time.
    socket_.setReadBufferSize(ReadBufferBytes);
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
        const int before = control_.confirmations();
        settingSpeed_ = true;
        sendBaudRate();
        const bool answered =
            unconfirmingServer_ != name_ &&
            waitUntil([&] { return control_.confirmations() != before || phase_ != Phase::Open; },
                      MonotonicNowMs() + BaudConfirmMs);
        settingSpeed_ = false;
        if (phase_ == Phase::Open && speedRefused()) {
            // The line runs at another speed than the one the program would report and use.
            openErrorText_ = speedRefusedText();
            qCDebug(lcLink).noquote() << name_ + QStringLiteral(": ") + openErrorText_;
            close();
            throw ComPortError(openErrorText_.toStdString());
        }
        if (!answered && phase_ == Phase::Open)
            tellUnconfirmed();
    }
    if (changed)
        emit baudRateChanged();
}

void TcpComPort::setParity(Parity parity)
{
    const bool changed = parity != parity_;
    parity_ = parity;
    if (phase_ == Phase::Open && telnet() && changed)
        send(Rfc2217Codec::setParity(parity_), false);
}

void TcpComPort::open()
{
    if (phase_ != Phase::Closed)
        return;
    openErrorText_.clear();
    lostReason_.clear();
    turnedText_.clear();
    const auto parsed = ParseNetPortName(name_);
    if (!parsed)
        openFailed(QStringLiteral("неверное имя сетевого порта, нужно socket://ХОСТ:ПОРТ или "
                                  "rfc2217://ХОСТ:ПОРТ"));
    target_ = *parsed;
    codec_.reset();
    dropReceived();
    phase_ = Phase::Opening;

    const qint64 deadline = MonotonicNowMs() + openTimeoutMs_;
    const QList<QHostAddress> addresses = resolve(deadline);
    for (;;) {
        try {
            connectTo(addresses, deadline);
            if (telnet())
                negotiate(deadline);
            break;
        } catch (const Turned&) {
            // The server closed a connection it had just accepted: busy with one that has just
            // ended (it may say "in use" for a moment then), or serving another client. Try again
            // while the open may still take time; then tell what the server said, also when the
            // time runs out in the middle of a later try.
            const QString said = serverSaid();
            turnedText_ = said.isEmpty() ? QStringLiteral("сервер %1:%2 закрывает соединение при "
                                                          "согласовании RFC 2217")
                                               .arg(target_.host)
                                               .arg(target_.port)
                                         : QStringLiteral("сервер %1:%2 закрыл соединение: «%3»")
                                               .arg(target_.host)
                                               .arg(target_.port)
                                               .arg(said);
            socket_.abort();
            codec_.reset();
            waitUntil([] { return false; }, std::min(deadline, MonotonicNowMs() + RetryPauseMs));
            if (MonotonicNowMs() >= deadline || cancelled())
                openFailed(turnedText_);
        }
    }

    phase_ = Phase::Open;
    if (telnet())
        qCDebug(lcLink) << "opened" << name_ << baud_ << "round trip" << roundTripMs_ << "ms";
    else // no speed was set: the line runs at the server's, said just below
        qCDebug(lcLink) << "opened" << name_ << "round trip" << roundTripMs_ << "ms";
    emit opened();
    if (!telnet()) {
        qCDebug(lcLink).noquote() << name_ +
                                         QStringLiteral(": скорость не задаётся (TCP без "
                                                        "RFC 2217), действует скорость сервера");
        emit baudRateNotSet();
    } else if (control_.confirmations() == 0) {
        tellUnconfirmed();
    }
}

QList<QHostAddress> TcpComPort::resolve(qint64 deadline)
{
    QHostAddress literal;
    if (literal.setAddress(target_.host))
        return {literal};
    const HostLookup lookup = HostLookup::start(target_.host);
    waitUntil([&] { return lookup.done(); }, deadline, LookupPollMs);
    if (!lookup.done())
        openFailed(cancelled() ? QStringLiteral("открытие прервано")
                               : QStringLiteral("имя «%1» не разрешилось за %2 мс: сервер имён "
                                                "не отвечает")
                                     .arg(target_.host)
                                     .arg(openTimeoutMs_));
    if (lookup.addresses().isEmpty())
        openFailed(lookup.errorText());
    return lookup.addresses();
}

void TcpComPort::connectTo(const QList<QHostAddress>& addresses, qint64 deadline)
{
    heard_.clear();
    control_.reset();
    // Each address of the name in turn, as long as the open may take.
    QElapsedTimer setUp;
    for (int i = 0; i < addresses.size(); ++i) {
        socket_.abort();
        setUp.start();
        socket_.connectToHost(addresses.at(i), target_.port);
        waitUntil(
            [this] {
                return socket_.state() == QAbstractSocket::ConnectedState ||
                       socket_.state() == QAbstractSocket::UnconnectedState;
            },
            deadline);
        if (socket_.state() == QAbstractSocket::ConnectedState)
            break;
        const bool last = i + 1 == addresses.size();
        if (cancelled())
            openFailed(QStringLiteral("открытие прервано"));
        if (socket_.state() != QAbstractSocket::UnconnectedState)
            openFailed(outOfTime(QStringLiteral("нет соединения с %1:%2 за %3 мс")
                                     .arg(target_.host)
                                     .arg(target_.port)
                                     .arg(openTimeoutMs_)));
        if (last)
            openFailed(SocketErrorText(socket_, target_));
    }
    // The handshake is one round trip to the server.
    roundTripMs_ = int(setUp.elapsed());
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    setKeepAlive();
    ackAtOnce();
}

void TcpComPort::openFailed(const QString& why)
{
    openErrorText_ = why;
    qCDebug(lcLink).noquote() << QStringLiteral("open %1 failed: %2").arg(name_, why);
    phase_ = Phase::Closed;
    dropReceived();
    socket_.abort();
    throw ComPortError(why.toStdString());
}

QString TcpComPort::outOfTime(const QString& own) const
{
    return turnedText_.isEmpty() ? own : turnedText_;
}

void TcpComPort::negotiate(qint64 deadline)
{
    using Opt = Rfc2217Codec::Opt;
    send(control_.offer(), true);
    const auto gone = [this] { return socket_.state() != QAbstractSocket::ConnectedState; };
    waitUntil([&] { return control_.comPort() != Opt::WantYes || gone(); }, deadline);
    if (cancelled())
        openFailed(QStringLiteral("открытие прервано"));
    if (gone())
        throw Turned{};
    if (control_.comPort() == Opt::WantYes)
        openFailed(outOfTime(
            QStringLiteral("сервер не ответил на согласование RFC 2217 за %1 мс").arg(openTimeoutMs_)));
    if (control_.comPort() == Opt::No)
        openFailed(QStringLiteral("сервер не поддерживает RFC 2217 (управление COM-портом)"));

    QElapsedTimer confirm;
    confirm.start();
    const int confirmedBefore = control_.confirmations();
    sendSettings();
    // The speed must be in force before the first request; the rest the server applies in order.
    // A server known not to confirm is not waited for again.
    if (unconfirmingServer_ != name_)
        waitUntil([&] { return control_.confirmations() > 0 || gone(); },
                  std::min(deadline, MonotonicNowMs() + BaudConfirmMs));
    // The server's answer to a request of ours, as a reply from the line will come: the round
    // trip with the server's own time in it. (Its answer to the option may come much later than
    // that: a server busy with the last connection takes the next one up only when done.)
    if (control_.confirmations() > confirmedBefore)
        roundTripMs_ = std::max(roundTripMs_, int(confirm.elapsed()));
    if (cancelled())
        openFailed(QStringLiteral("открытие прервано"));
    if (gone())
        throw Turned{};
    if (speedRefused())
        openFailed(speedRefusedText());
}

bool TcpComPort::speedRefused() const { return control_.speedRefused(baud_); }

QString TcpComPort::speedRefusedText() const
{
    return QStringLiteral("сервер установил скорость %1 бод вместо %2 бод: эту скорость его "
                          "порт не поддерживает")
        .arg(control_.confirmedSpeed())
        .arg(baud_);
}

void TcpComPort::tellUnconfirmed()
{
    if (unconfirmingServer_ == name_)
        return;
    unconfirmingServer_ = name_;
    qCDebug(lcLink).noquote()
        << name_ + QStringLiteral(": сервер не подтвердил скорость %1 бод").arg(baud_);
    emit baudRateUnconfirmed();
}

// The speed goes out on its own, the rest of the settings after it.
void TcpComPort::sendSettings()
{
    sendBaudRate();
    send(Rfc2217Codec::lineSettings(parity_), true);
}

void TcpComPort::sendBaudRate() { send(control_.askSpeed(baud_), true); }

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

bool TcpComPort::waitUntil(const std::function<bool()>& done, qint64 deadline, int pollMs)
{
    QTimer wake;
    wake.setSingleShot(true);
    while (!done()) {
        const qint64 left = deadline - MonotonicNowMs();
        if (left <= 0 || cancelled())
            return false;
        wake.start(int(pollMs > 0 ? std::min<qint64>(left, pollMs) : left));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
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
    dropReceived();
    if (phase_ == Phase::Closed)
        return false;
    phase_ = Phase::Closed;
    // A server serves one connection at a time and frees the line only once it has closed its
    // side; so let it, briefly, that an open right after this one finds the line free.
    if (graceful)
        socket_.disconnectFromHost();
    if (graceful && socket_.state() != QAbstractSocket::UnconnectedState)
        waitUntil([this] { return socket_.state() == QAbstractSocket::UnconnectedState; },
                  MonotonicNowMs() + CloseWaitMs);
    socket_.abort();
    qCDebug(lcLink) << "closed" << name_;
    return true;
}

void TcpComPort::clearBuffer(bool input, bool output)
{
    if (phase_ != Phase::Open)
        throw ComPortError("The port is not open");
    if (input) {
        dropReceived();
        // What the socket holds was received before the clear: its data goes, its commands
        // still count.
        const QByteArray pending = socket_.readAll();
        if (telnet() && !pending.isEmpty())
            codec_.feed(pending);
    }
    if (telnet() && (input || output))
        send(Rfc2217Codec::purge(input, output), false);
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
    if (heard_.size() < HeardMax)
        heard_ += chunk.left(HeardMax - heard_.size());
    // Bytes before the port is open belong to no request of this connection.
    if (chunk.isEmpty() || phase_ != Phase::Open)
        return;
    qCDebug(lcFrames) << "rx" << chunk;
    queueReceived(chunk);
}

void TcpComPort::onNegotiation(uint8_t verb, uint8_t option)
{
    const QByteArray answer = control_.negotiate(verb, option);
    if (!answer.isEmpty())
        send(answer, true);
}

void TcpComPort::onSubnegotiation(uint8_t option, const QByteArray& payload)
{
    switch (control_.heard(option, payload)) {
    case Rfc2217Codec::Heard::Speed:
        qCDebug(lcLink) << name_ << "server speed" << control_.confirmedSpeed();
        // A refusal that comes after the open or the speed change stopped waiting for it.
        if (phase_ == Phase::Open && !settingSpeed_ && speedRefused()) {
            lostReason_ = speedRefusedText();
            dropLine();
        }
        break;
    case Rfc2217Codec::Heard::LineState:
        qCDebug(lcLink) << name_ << "server line state" << payload.toHex(' ');
        break;
    case Rfc2217Codec::Heard::Unknown:
        qCDebug(lcLink) << name_ << "server says" << payload.toHex(' ');
        break;
    case Rfc2217Codec::Heard::Nothing:
        break;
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

bool TcpComPort::turnedAway() const
{
    if (heard_.size() >= HeardMax || heard_.contains(':'))
        return false;
    return std::all_of(heard_.begin(), heard_.end(), [](char c) {
        return (c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n' || c == '\t';
    });
}

QString TcpComPort::serverSaid() const
{
    return turnedAway() ? QString::fromLatin1(heard_).simplified() : QString();
}

void TcpComPort::dropLine()
{
    if (lostReason_.isEmpty())
        lostReason_ = SocketErrorText(socket_, target_);
    if (socket_.error() == QAbstractSocket::RemoteHostClosedError && !serverSaid().isEmpty())
        lostReason_ += QStringLiteral(": «%1»").arg(serverSaid());
    qCDebug(lcLink).noquote() << QStringLiteral("line lost: %1: %2").arg(name_, lostReason_);
    closeLine();
    emit lost();
}

// A server answers a purge at once and the device's reply a moment later. Should its socket wait
// for our acknowledgement of the first before it sends the second (Nagle's algorithm), a delayed
// acknowledgement here would hold every reply back by some 40 ms. The kernel falls back to delayed
// acknowledgements by itself, so this is asked again after every read.
void TcpComPort::ackAtOnce() { platform::AcknowledgeAtOnce(int(socket_.socketDescriptor())); }

// A server that vanishes without closing (power cut, cable pulled) leaves a connection that looks
// idle; keep-alive probes find it dead within some 15 s, and unacknowledged requests within 10 s.
void TcpComPort::setKeepAlive()
{
    socket_.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const int idleS = 5, intervalS = 2, count = 3, userTimeoutMs = 10000;
    platform::SetKeepAliveTimes(int(socket_.socketDescriptor()), idleS, intervalS, count,
                                userTimeoutMs);
}

} // namespace lumo

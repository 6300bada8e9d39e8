#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace lumo::test {

// A TCP port on 127.0.0.1 that nobody listens on at the moment.
quint16 FreePort();
// Waits until someone listens on the port (it can no longer be bound); false after `ms`.
bool Listening(quint16 port, int ms = 5000);

// Debian's ser2net in front of one line, on 127.0.0.1: a raw TCP accepter that keeps the line at
// `rawSpeed` (nothing on a raw connection can change it) and a telnet(rfc2217) accepter. With
// `charDelay` (ser2net's default) the server holds what the line sends a little while, for more
// to come, before it passes it on.
class Ser2net {
public:
    Ser2net() = default;
    ~Ser2net() { stop(); }
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    // charDelay false: the server sends what the line gave at once, without its default wait
    // for more characters after the last one (ser2net's chardelay).
    bool start(const QString& line, const QString& rawSpeed = QStringLiteral("115200n81"),
               bool charDelay = true);
    // Ends the server at once, as a server switched off: its connections close.
    void stop();

    QString rawName() const;
    QString telnetName() const;
    quint16 rawPort() const { return raw_; }

private:
    QTemporaryDir dir_;
    QProcess process_;
    quint16 raw_ = 0, telnet_ = 0;
};

} // namespace lumo::test

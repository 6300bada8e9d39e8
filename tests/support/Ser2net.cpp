/*
 * Runs a ser2net server for a test on two free loopback ports, a raw accepter and a
 * telnet(rfc2217) accepter in front of one line. start() picks the ports, writes the YAML config
 * into the temporary folder, launches the process and waits until both ports are bound. stop() and
 * the destructor kill the process.
 */
#include "support/Ser2net.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QThread>

namespace lumo::test {

// Port 0 lets the system pick an unused port. The server closes when s leaves scope, so the port
// is handed back unbound.
quint16 FreePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// Found by binding: a connection to find out would keep a one-connection server busy.
bool Listening(quint16 port, int ms)
{
    // Each try binds the port afresh and then drops it. With the default 5000 ms that is at most
    // about 250 tries, 20 ms apart.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, port))
            return true;
        probe.close();
        QThread::msleep(20);
    }
    return false;
}

bool Ser2net::start(const QString& line, const QString& rawSpeed, bool charDelay)
{
    raw_ = FreePort();
    telnet_ = FreePort();
    QFile f(dir_.filePath(QStringLiteral("ser2net.yaml")));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QString options =
        charDelay ? QString() : QStringLiteral("  options:\n    chardelay: false\n");
    // The one-argument arg() calls fill %1 and %2, then the three-argument call fills %3, %4 and
    // %5. %5 appears twice, so the options block follows both connections.
    f.write(QStringLiteral("connection: &raw\n"
                           "  accepter: tcp,127.0.0.1,%1\n"
                           "  connector: serialdev,%3,%4,local\n"
                           "%5"
                           "connection: &telnet\n"
                           "  accepter: telnet(rfc2217),tcp,127.0.0.1,%2\n"
                           "  connector: serialdev,%3,115200n81,local\n"
                           "%5")
                .arg(raw_)
                .arg(telnet_)
                .arg(line, rawSpeed, options)
                .toUtf8());
    f.close();
    // Its complaint that it cannot announce itself over mDNS is no finding.
    process_.setStandardErrorFile(dir_.filePath(QStringLiteral("ser2net.log")));
    process_.start(QStringLiteral("ser2net"),
                   {QStringLiteral("-c"), f.fileName(), QStringLiteral("-n"), QStringLiteral("-d"),
                    QStringLiteral("-P"), dir_.filePath(QStringLiteral("pid"))});
    // True only when the process started and both accepters were bound within the wait.
    return process_.waitForStarted() && Listening(raw_) && Listening(telnet_);
}

void Ser2net::stop()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.kill();
    process_.waitForFinished();
}

QString Ser2net::rawName() const { return QStringLiteral("socket://127.0.0.1:%1").arg(raw_); }
QString Ser2net::telnetName() const
{
    return QStringLiteral("rfc2217://127.0.0.1:%1").arg(telnet_);
}

} // namespace lumo::test

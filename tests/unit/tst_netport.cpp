// The network port against a fake serial device server in the test itself: the Telnet and COM
// port option negotiation, 0xFF doubled both ways, Telnet commands inside a reply split at every
// byte, the server's line and modem notifications, raw TCP, and the ways an open or a connection
// fails. The bytes expected on the wire are written out here by hand from the Telnet and COM port
// control option documents, not produced by the code under test.
#include "transport/AnyComPort.h"
#include "transport/NetPortName.h"
#include "transport/TcpComPort.h"
#include "transport/TelnetCodec.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include "support/Bytes.h"

#include <QtTest>

#include <algorithm>
#include <memory>

using namespace lumo;
using lumo::test::B;

namespace {

// IAC = 255, SB = 250, SE = 240, WILL 251, WONT 252, DO 253, DONT 254; COM-PORT-OPTION = 44.
const QByteArray WillComPort = B({255, 251, 44});
const QByteArray DoComPort = B({255, 253, 44});
const QByteArray DontComPort = B({255, 254, 44});
QByteArray ComPortSb(std::initializer_list<int> payload)
{
    return B({255, 250, 44}) + B(payload) + B({255, 240});
}

bool WaitFor(const std::function<bool()>& done, int ms = 3000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(1);
    }
    return true;
}

// A serial device server that the test scripts: it listens on 127.0.0.1, keeps what the port
// sent, and, unless told otherwise, answers the option and each setting as a server should.
class FakeServer : public QObject {
public:
    enum class Telnet { Answer, Refuse, Silent };
    Telnet telnet = Telnet::Answer;
    // How the server answers SET-BAUDRATE: with the speed asked (0), never (-1), or always with
    // this speed (its line cannot do another).
    qint32 speed = 0;
    QByteArray got; // everything the port sent
    std::unique_ptr<QTcpSocket> peer;
    // This many connections are turned away first, as a server serving another client does.
    int busy = 0;

    FakeServer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            if (busy > 0) {
                --busy;
                QTcpSocket* turned = server.nextPendingConnection();
                turned->write("Port already in use\r\n");
                turned->disconnectFromHost();
                return;
            }
            peer.reset(server.nextPendingConnection());
            peer->setParent(nullptr);
            connect(peer.get(), &QTcpSocket::readyRead, this, [this] { onData(); });
        });
    }

    QString name(const char* scheme) const
    {
        return QStringLiteral("%1://127.0.0.1:%2")
            .arg(QLatin1String(scheme))
            .arg(server.serverPort());
    }

    void send(const QByteArray& bytes)
    {
        peer->write(bytes);
        peer->flush();
    }

    // Takes what the port sent so far (and forgets it).
    QByteArray take()
    {
        QByteArray out = got;
        got.clear();
        return out;
    }

    QTcpServer server;

private:
    void onData()
    {
        const QByteArray bytes = peer->readAll();
        got += bytes;
        if (telnet == Telnet::Silent)
            return;
        if (bytes.contains(WillComPort))
            send(telnet == Telnet::Answer ? DoComPort : DontComPort);
        // SET-BAUDRATE: the server confirms with 101 and the speed.
        const int at = bytes.indexOf(B({255, 250, 44, 1}));
        if (at < 0 || telnet != Telnet::Answer || speed < 0)
            return;
        const QByteArray value = speed == 0 ? bytes.mid(at + 4, 4)
                                            : B({(speed >> 24) & 0xFF, (speed >> 16) & 0xFF,
                                                 (speed >> 8) & 0xFF, speed & 0xFF});
        send(B({255, 250, 44, 101}) + value + B({255, 240}));
    }
};

// A port opened on the fake server, with what it delivers.
struct Opened {
    FakeServer server;
    TcpComPort port;
    QByteArray delivered;
    int chunks = 0;

    explicit Opened(const char* scheme, qint32 baud = 9600)
    {
        QObject::connect(&port, &ComPort::received, &port, [this](const QByteArray& c) {
            delivered += c;
            ++chunks;
        });
        port.setPort(server.name(scheme));
        port.setBaudRate(baud);
    }
};

} // namespace

class TestNetPort : public QObject {
    Q_OBJECT
private slots:
    void portNames_data();
    void portNames();
    void rfc2217NegotiatesTheOptionAndSetsTheLine();
    void rfc2217DoublesIacBothWays();
    void speedTheServerConfirms_data();
    void speedTheServerConfirms();
    void speedRefusedWhileOpenClosesThePort();
    void aLongSubnegotiationIsDroppedNotKept();
    void commandsInsideAReplySplitAtEveryByteAreNotData();
    void rawTcpCarriesBytesAsTheyAreAndSaysTheSpeedIsNotSet();
    void openFails_data();
    void openFails();
    void serverClosingIsALostLineOnce();
    void anyComPortPicksThePortByName();
};

void TestNetPort::portNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("network");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("telnet");

    QTest::newRow("raw, IPv4") << "socket://127.0.0.1:4001" << true << true << "127.0.0.1" << 4001
                               << false;
    QTest::newRow("rfc2217, name")
        << "rfc2217://cabinet-3.plant:2217" << true << true << "cabinet-3.plant" << 2217 << true;
    QTest::newRow("rfc2217, IPv6")
        << "rfc2217://[::1]:7000" << true << true << "::1" << 7000 << true;
    QTest::newRow("scheme in capitals")
        << "SOCKET://host:1" << true << true << "host" << 1 << false;
    QTest::newRow("rfc2217 in capitals")
        << "RFC2217://host:2217" << true << true << "host" << 2217 << true;
    QTest::newRow("mixed case") << "Rfc2217://[::1]:2" << true << true << "::1" << 2 << true;
    QTest::newRow("IPv6 without brackets")
        << "socket://::1:7000" << true << false << "" << 0 << false;
    QTest::newRow("no port") << "socket://host" << true << false << "" << 0 << false;
    QTest::newRow("port 0") << "socket://host:0" << true << false << "" << 0 << false;
    QTest::newRow("port too large") << "rfc2217://host:65536" << true << false << "" << 0 << false;
    QTest::newRow("no host") << "rfc2217://:2217" << true << false << "" << 0 << false;
    QTest::newRow("a path") << "socket://host:1/dev/ttyS0" << true << false << "" << 0 << false;
    QTest::newRow("a query") << "rfc2217://host:1?logging=debug" << true << false << "" << 0
                             << false;
    QTest::newRow("local name") << "ttyUSB0" << false << false << "" << 0 << false;
    QTest::newRow("local path") << "/dev/ttyUSB0" << false << false << "" << 0 << false;
    QTest::newRow("other scheme") << "telnet://host:23" << false << false << "" << 0 << false;
}

void TestNetPort::portNames()
{
    QFETCH(QString, name);
    QFETCH(bool, network);
    QFETCH(bool, valid);
    QCOMPARE(IsNetPortName(name), network);
    const auto parsed = ParseNetPortName(name);
    QCOMPARE(parsed.has_value(), valid);
    if (!valid)
        return;
    QCOMPARE(SpeedIsServers(name), parsed->mode == NetPortName::Mode::Raw);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, telnet);
    QCOMPARE(parsed->host, host);
    QCOMPARE(int(parsed->port), port);
    QCOMPARE(parsed->mode == NetPortName::Mode::Rfc2217, telnet);
}

void TestNetPort::rfc2217NegotiatesTheOptionAndSetsTheLine()
{
    Opened o("rfc2217", 9600);
    QSignalSpy opened(&o.port, &ComPort::opened);
    o.port.open();
    QVERIFY(o.port.connected());
    QCOMPARE(opened.count(), 1);
    QCOMPARE(o.port.confirmedBaudRate(), 9600);

    QVERIFY(WaitFor([&] { return o.server.got.contains(ComPortSb({5, 12})); }));
    const QByteArray sent = o.server.take();
    QVERIFY(sent.startsWith(WillComPort));
    // 9600 = 0x00002580; 8 data bits, no parity (1), one stop bit (1), no flow control (1),
    // DTR off (9), RTS off (12).
    for (const QByteArray& setting :
         {ComPortSb({1, 0x00, 0x00, 0x25, 0x80}), ComPortSb({2, 8}), ComPortSb({3, 1}),
          ComPortSb({4, 1}), ComPortSb({5, 1}), ComPortSb({5, 9}), ComPortSb({5, 12})})
        QVERIFY2(sent.contains(setting), setting.toHex(' ').constData());

    // An option the port does not know is refused, once each way, and never loops.
    o.server.send(B({255, 253, 24}) + B({255, 251, 1}));
    QVERIFY(WaitFor([&] { return o.server.got.size() >= 6; }));
    QTest::qWait(50);
    QCOMPARE(o.server.take(), B({255, 252, 24}) + B({255, 254, 1}));

    // The server refusing the modem lines, as one in front of a pseudo-terminal may, changes
    // nothing.
    o.server.send(ComPortSb({105, 0}));
    QTest::qWait(20);
    QVERIFY(o.port.connected());

    // A speed change while open goes to the server: 115200 = 0x0001C200.
    o.port.setBaudRate(115200);
    QCOMPARE(o.port.confirmedBaudRate(), 115200);
    QVERIFY(o.server.take().contains(ComPortSb({1, 0x00, 0x01, 0xC2, 0x00})));

    // Clearing both queues purges both at the server (PURGE-DATA 3), together with the request
    // that follows, in that order.
    o.port.clearBuffer(true, true);
    o.port.writeStr(":FF0307100001E6\r\n");
    const QByteArray request = ComPortSb({12, 3}) + QByteArray(":FF0307100001E6\r\n");
    QVERIFY(WaitFor([&] { return o.server.got.size() >= request.size(); }));
    QCOMPARE(o.server.take(), request);
    o.port.clearBuffer(true, false);
    QVERIFY(WaitFor([&] { return o.server.got.size() >= 7; }));
    QCOMPARE(o.server.take(), ComPortSb({12, 1}));
}

void TestNetPort::rfc2217DoublesIacBothWays()
{
    Opened o("rfc2217");
    o.port.open();
    QVERIFY(WaitFor([&] { return o.server.got.contains(ComPortSb({5, 12})); }));
    o.server.take();

    o.port.writeStr(QByteArray(":\xff\x01\xff\xff\r\n"));
    const QByteArray doubled(":\xff\xff\x01\xff\xff\xff\xff\r\n");
    QVERIFY(WaitFor([&] { return o.server.got.size() >= doubled.size(); }));
    QCOMPARE(o.server.take(), doubled);

    o.server.send(QByteArray(":\xff\xff\x02\xff\xff\xff\xff\r\n"));
    QVERIFY(WaitFor([&] { return o.delivered.size() >= 6; }));
    QCOMPARE(o.delivered, QByteArray(":\xff\x02\xff\xff\r\n"));
}

void TestNetPort::speedTheServerConfirms_data()
{
    QTest::addColumn<int>("serverSpeed");
    QTest::newRow("the speed asked") << 0;
    QTest::newRow("another speed") << 9600;
    QTest::newRow("never") << -1;
}

// The speed asked for is in force when the server confirms it; another speed fails the open with
// both named; no confirmation is waited for a moment, told once, and not waited for again.
void TestNetPort::speedTheServerConfirms()
{
    QFETCH(int, serverSpeed);
    Opened o("rfc2217", 115200);
    o.server.speed = serverSpeed;
    QSignalSpy unconfirmed(&o.port, &ComPort::baudRateUnconfirmed);
    QElapsedTimer t;
    t.start();
    if (serverSpeed > 0) {
        QVERIFY_THROWS_EXCEPTION(ComPortError, o.port.open());
        QVERIFY(!o.port.connected());
        const QString why = o.port.openErrorText();
        QVERIFY2(why.contains("9600") && why.contains("115200"), qPrintable(why));
        QVERIFY(t.elapsed() < 1500);
        return;
    }
    o.port.open();
    QVERIFY(o.port.connected());
    const qint64 firstOpen = t.elapsed();
    if (serverSpeed == 0) {
        // Counted as it comes: the open does not sit out the wait.
        QVERIFY2(firstOpen < 500, qPrintable(QString::number(firstOpen)));
        QCOMPARE(o.port.confirmedBaudRate(), 115200);
        QCOMPARE(unconfirmed.count(), 0);
        return;
    }
    QVERIFY2(firstOpen >= 900 && firstOpen < 2500, qPrintable(QString::number(firstOpen)));
    QCOMPARE(unconfirmed.count(), 1);
    // Another speed, and another open of the same server: no more waiting, no more telling.
    t.restart();
    o.port.setBaudRate(9600);
    o.port.close();
    o.port.open();
    QVERIFY(o.port.connected());
    QVERIFY2(t.elapsed() < 800, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(unconfirmed.count(), 1);
}

void TestNetPort::speedRefusedWhileOpenClosesThePort()
{
    Opened o("rfc2217", 115200);
    o.port.open();
    QVERIFY(o.port.connected());
    o.server.speed = 115200; // the line cannot go to 9600
    QSignalSpy closed(&o.port, &ComPort::closed);
    QVERIFY_THROWS_EXCEPTION(ComPortError, o.port.setBaudRate(9600));
    QVERIFY(!o.port.connected());
    QCOMPARE(closed.count(), 1);
    QVERIFY2(o.port.openErrorText().contains("115200") && o.port.openErrorText().contains("9600"),
             qPrintable(o.port.openErrorText()));
}

// A server that opens a subnegotiation and never ends it: what it sends is not kept beyond the
// bound, the subnegotiation is dropped, and the line goes on after it.
void TestNetPort::aLongSubnegotiationIsDroppedNotKept()
{
    TelnetCodec codec;
    QList<QByteArray> payloads;
    codec.onSubnegotiation = [&](uint8_t, const QByteArray& p) { payloads << p; };
    const QByteArray atBound(TelnetCodec::MaxPayload, 'a');
    QCOMPARE(codec.feed(B({255, 250, 44}) + atBound + B({255, 240})), QByteArray());
    QCOMPARE(payloads, QList<QByteArray>{atBound});

    payloads.clear();
    QByteArray data;
    data += codec.feed(B({255, 250, 44}));
    const QByteArray flood(64 * 1024, 'x');
    for (int i = 0; i < 64; ++i) // 4 MB of one subnegotiation
        data += codec.feed(flood);
    data += codec.feed(B({255, 240}) + QByteArray(":FF\r\n"));
    QCOMPARE(data, QByteArray(":FF\r\n"));
    QVERIFY(payloads.isEmpty());
}

void TestNetPort::commandsInsideAReplySplitAtEveryByteAreNotData()
{
    Opened o("rfc2217");
    o.port.open();
    QVERIFY(WaitFor([&] { return o.server.got.contains(ComPortSb({5, 12})); }));

    const QByteArray reply(":FF0302800079\r\n");
    // NOTIFY-LINESTATE (106) and NOTIFY-MODEMSTATE (107, its value 0xFF doubled), a NOP and a
    // negotiation in the middle of the reply.
    const QByteArray stream = reply.left(5) + ComPortSb({106, 0x60}) + reply.mid(5, 4) +
                              ComPortSb({107, 0xFF, 0xFF}) + B({255, 241}) + B({255, 251, 3}) +
                              reply.mid(9);
    for (int i = 0; i < stream.size(); ++i) {
        o.server.send(stream.mid(i, 1));
        // Each byte on its own: wait until the port has read it.
        QTest::qWait(2);
    }
    QVERIFY(WaitFor([&] { return o.delivered.size() >= reply.size(); }));
    QTest::qWait(50);
    QCOMPARE(o.delivered, reply);
    QVERIFY(o.chunks > 1);
    QVERIFY(o.port.connected());
}

void TestNetPort::rawTcpCarriesBytesAsTheyAreAndSaysTheSpeedIsNotSet()
{
    Opened o("socket", 9600);
    QSignalSpy notSet(&o.port, &ComPort::baudRateNotSet);
    o.port.open();
    QVERIFY(o.port.connected());
    QCOMPARE(notSet.count(), 1);

    o.port.setBaudRate(115200);
    o.port.clearBuffer(true, true);
    const QByteArray frame(":\xff\x01\r\n");
    o.port.writeStr(frame);
    QVERIFY(WaitFor([&] { return o.server.got.size() >= frame.size(); }));
    QTest::qWait(30);
    QCOMPARE(o.server.take(), frame);

    o.server.send(B({255, 251, 44}) + QByteArray("\r\n"));
    QVERIFY(WaitFor([&] { return o.delivered.size() >= 5; }));
    QCOMPARE(o.delivered, B({255, 251, 44}) + QByteArray("\r\n"));
    QCOMPARE(notSet.count(), 1);
}

void TestNetPort::openFails_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("says"); // in the error, when given
    QTest::newRow("nobody listens") << "closed" << "";
    QTest::newRow("server refuses the option") << "refuse" << "";
    QTest::newRow("server accepts and never answers") << "silent" << "не ответил на согласование";
    QTest::newRow("malformed name") << "name" << "";
    // Its last word is that it is busy, not that the try the time cut short went unanswered.
    QTest::newRow("server busy, then accepts and never answers")
        << "busy" << "закрыл соединение: «Port already in use»";
}

void TestNetPort::openFails()
{
    QFETCH(QString, what);
    QFETCH(QString, says);
    Opened o("rfc2217");
    o.port.setOpenTimeout(400);
    if (what == "closed")
        o.server.server.close();
    if (what == "busy")
        o.server.busy = 1;
    o.server.telnet = what == "refuse" ? FakeServer::Telnet::Refuse : FakeServer::Telnet::Silent;
    if (what == "name")
        o.port.setPort("rfc2217://127.0.0.1");
    QSignalSpy opened(&o.port, &ComPort::opened);
    QElapsedTimer t;
    t.start();
    QVERIFY_THROWS_EXCEPTION(ComPortError, o.port.open());
    QVERIFY(t.elapsed() < 2000);
    QVERIFY(!o.port.connected());
    QVERIFY(!o.port.openErrorText().isEmpty());
    QVERIFY2(o.port.openErrorText().contains(says), qPrintable(o.port.openErrorText()));
    QCOMPARE(opened.count(), 0);
    QVERIFY_THROWS_EXCEPTION(ComPortError, o.port.writeStr(":x\r\n"));
    QVERIFY_THROWS_EXCEPTION(ComPortError, o.port.clearBuffer(true, true));
    // The same server answers a later open.
    if (what == "silent" || what == "busy") {
        o.server.telnet = FakeServer::Telnet::Answer;
        o.port.open();
        QVERIFY(o.port.connected());
    }
}

void TestNetPort::serverClosingIsALostLineOnce()
{
    for (const char* scheme : {"socket", "rfc2217"}) {
        Opened o(scheme);
        QSignalSpy lost(&o.port, &ComPort::lost);
        QSignalSpy closed(&o.port, &ComPort::closed);
        o.port.open();
        QVERIFY(WaitFor([&] { return o.server.peer != nullptr; }));
        // A reply half-way, then the server goes.
        o.server.send(":FF03");
        o.server.peer->close();
        QVERIFY(WaitFor([&] { return !o.port.connected(); }));
        QTest::qWait(100);
        QCOMPARE(lost.count(), 1);
        QCOMPARE(closed.count(), 0);
        QVERIFY_THROWS_EXCEPTION(ComPortError, o.port.writeStr(":x\r\n"));
        o.port.close();
        QCOMPARE(closed.count(), 0);
    }
}

void TestNetPort::anyComPortPicksThePortByName()
{
    FakeServer server;
    AnyComPort port;
    QSignalSpy opened(&port, &ComPort::opened);
    QSignalSpy baud(&port, &ComPort::baudRateChanged);
    // The scheme in capitals, as an operator may type it: still a server with the COM port option.
    port.setPort(server.name("RFC2217"));
    port.setBaudRate(9600);
    port.open();
    QVERIFY(port.connected());
    QVERIFY(port.lastOpenWasNetwork());
    QCOMPARE(port.network().confirmedBaudRate(), 9600);
    QVERIFY(server.got.startsWith(WillComPort));
    QCOMPARE(opened.count(), 1);
    QCOMPARE(baud.count(), 1);

    // Then a local name that does not exist: the serial port's failure, told as such.
    port.close();
    port.setPort("/dev/lumo-no-such-port");
    QVERIFY_THROWS_EXCEPTION(ComPortError, port.open());
    QVERIFY(!port.lastOpenWasNetwork());
    QCOMPARE(port.openError(), QSerialPort::DeviceNotFoundError);
}

QTEST_GUILESS_MAIN(TestNetPort)
#include "tst_netport.moc"

// The serial port layer on a pseudo-terminal: requests out, chunked replies framed into one
// packet, and a line that goes away.
#include "poll/FrameSender.h"
#include "support/PortHolder.h"
#include "support/SimProcess.h"
#include "transport/ComDataPacket.h"
#include "transport/SerialComPort.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>
#include <termios.h>

using namespace lumo;
using namespace lumo::test;

namespace {

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Line {
    SimProcess sim;
    SerialComPort port;
    ComDataPacket packet;
    QList<QByteArray> packets;
    QList<QByteArray> chunks;
    int lost = 0;

    explicit Line(const QStringList& simArguments = {})
    {
        if (!sim.start(simArguments))
            qFatal("%s", qPrintable(sim.errorText()));
        packet.setStopString("\n");
        packet.setOnPacket([this](const QByteArray& p) { packets << p; });
        QObject::connect(&port, &ComPort::received, [this](const QByteArray& c) {
            chunks << c;
            packet.feed(c);
        });
        QObject::connect(&port, &ComPort::lost, [this] { ++lost; });
        port.setPort(sim.ptyPath());
        port.open();
    }
};

} // namespace

class TestPort : public QObject {
    Q_OBJECT
private slots:
    void replyInSeveralChunksIsOnePacket();
    void replyComesWhileAnotherIsHandled_data();
    void replyComesWhileAnotherIsHandled();
    void portGoesAwayWhileItsReplyIsHandled_data();
    void portGoesAwayWhileItsReplyIsHandled();
    void waitsEndTakesWhatTheDriverHolds();
    void settingsAndOperations();
    void lineGoneClosesOnceAndStaysIdle();
    void portOpensWithDtrAndRtsOff();
    void portHeldWithFlockIsLeftAsItsHolderSetIt_data();
    void portHeldWithFlockIsLeftAsItsHolderSetIt();
};

void TestPort::portHeldWithFlockIsLeftAsItsHolderSetIt_data()
{
    QTest::addColumn<int>("holderBaud");
    QTest::addColumn<uint>("holderIflag");
    QTest::addColumn<int>("ourBaud");
    QTest::newRow("holder at 115200, opened at 9600") << 115200 << uint(IXON | ICRNL | IGNPAR) << 9600;
    QTest::newRow("holder at 9600, opened at 115200") << 9600 << uint(INPCK | ISTRIP | IXOFF) << 115200;
}

// A program that holds the line with flock (pyserial's exclusive mode) at its own speed and input
// flags: our open is refused, and the line keeps the holder's settings throughout, not only once
// the refusal has put them back. The holder reads them back without pause during each attempt;
// the open through lumo-cli is also traced, where every call that would change the line shows.
void TestPort::portHeldWithFlockIsLeftAsItsHolderSetIt()
{
    QFETCH(int, holderBaud);
    QFETCH(uint, holderIflag);
    QFETCH(int, ourBaud);
    SimProcess sim;
    QVERIFY(sim.start());
    PortHolder holder;
    QVERIFY(holder.holdLocked(sim.ptyPath(), holderBaud, holderIflag));

    QVERIFY(holder.watch());
    for (int i = 0; i < 20; ++i) {
        SerialComPort port;
        port.setPort(sim.ptyPath());
        port.setBaudRate(ourBaud);
        QVERIFY_THROWS_EXCEPTION(ComPortError, port.open());
        QCOMPARE(port.openError(), QSerialPort::PermissionError);
        QVERIFY(!port.connected());
    }
    QCOMPARE(holder.changesSeen(), QString());

    QProcess probe;
    probe.start("strace", {"-o", "/dev/null", "true"});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        QSKIP("strace cannot trace here (not installed, or tracing is not allowed)");
    QTemporaryDir dir;
    const QString trace = dir.filePath("trace");
    QVERIFY(holder.watch());
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (env.contains("ASAN_OPTIONS"))
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    cli.setProcessEnvironment(env);
    cli.start("strace", {"-f", "-y", "-e", "trace=ioctl,flock", "-o", trace, LUMO_CLI_BINARY,
                         "--port", sim.ptyPath(), "--baud", QString::number(ourBaud), "read"});
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(holder.changesSeen(), QString());
    QVERIFY2(cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 9,
             cli.readAllStandardError().constData());
    QFile f(trace);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString calls = QString::fromLatin1(f.readAll());
    const QString line = QRegularExpression::escape(QFileInfo(sim.ptyPath()).canonicalFilePath());
    // The lock was asked for on the line, and refused ...
    QVERIFY2(calls.contains(QRegularExpression("flock\\(\\d+<" + line + ">, LOCK_EX\\|LOCK_NB\\)")),
             qPrintable(calls));
    // ... and nothing was asked of the line that sets it: no settings, no exclusive mode, no
    // modem lines, no flush.
    const QRegularExpression changes("ioctl\\(\\d+<" + line +
                                     ">, [^,]*\\b(TCSET|TIOCEXCL|TIOCNXCL|TIOCM|TCFLSH|TIOCSSERIAL|TCSBRK)");
    QVERIFY2(!calls.contains(changes), qPrintable(calls));
}

// What the port asks of the kernel as it opens, seen by strace: DTR and RTS cleared, never set.
// A pseudo-terminal refuses both requests; what matters is that they are the ones made.
void TestPort::portOpensWithDtrAndRtsOff()
{
    QProcess probe;
    probe.start("strace", {"-o", "/dev/null", "true"});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        QSKIP("strace cannot trace here (not installed, or tracing is not allowed)");
    SimProcess sim;
    QVERIFY(sim.start());
    QTemporaryDir dir;
    const QString trace = dir.filePath("trace");
    QProcess cli;
    // The leak checker of a sanitizer build refuses to run under a tracer.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (env.contains("ASAN_OPTIONS"))
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    cli.setProcessEnvironment(env);
    cli.start("strace", {"-f", "-e", "trace=ioctl", "-o", trace, LUMO_CLI_BINARY, "--port",
                         sim.ptyPath(), "--timeout-ms", "500", "identify"});
    QVERIFY(cli.waitForFinished(30000));
    QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
    QFile f(trace);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString calls = QString::fromLatin1(f.readAll());
    QVERIFY2(calls.contains(QRegularExpression("TIOCMBIC, \\[TIOCM_DTR\\]")), qPrintable(calls));
    QVERIFY2(calls.contains(QRegularExpression("TIOCMBIC, \\[TIOCM_RTS\\]")), qPrintable(calls));
    QVERIFY2(!calls.contains(QRegularExpression("TIOCMBIS, \\[TIOCM_(DTR|RTS)")), qPrintable(calls));
}

void TestPort::replyInSeveralChunksIsOnePacket()
{
    Line l;
    QVERIFY(l.port.connected());
    QVERIFY(l.sim.command("split 3"));
    QVERIFY(l.sim.command("set 0x135 0x8000"));
    SendReadRequest(l.port, 1, 0x0135, 1);
    QTRY_COMPARE_WITH_TIMEOUT(l.packets.size(), 1, 3000);
    QVERIFY(l.chunks.size() > 1);
    QCOMPARE(l.packets.first(), QByteArray("010302800"
                                           "07A\r"));
}

void TestPort::replyComesWhileAnotherIsHandled_data()
{
    QTest::addColumn<bool>("nestedLoop");
    // The handler of the first reply asks again and then waits in a loop of its own until the
    // second reply is framed (as a dialog or a wait started there does) ...
    QTest::newRow("a loop inside the handler") << true;
    // ... or lets pending events run once after the second reply has reached the line, and
    // returns (as the reply handler does): the bytes are read then, and told to nobody.
    QTest::newRow("pending events run inside the handler") << false;
}

// A reply received while the handling of the one before it has not returned is still handed on,
// in order, and soon: the port announces nothing new while its own slot runs.
void TestPort::replyComesWhileAnotherIsHandled()
{
    QFETCH(bool, nestedLoop);
    Line l;
    QVERIFY(l.sim.command("set 0x135 0x1234"));
    QElapsedTimer sinceSecond;
    qint64 secondAfterMs = -1;
    bool asked = false;
    l.packet.setOnPacket([&](const QByteArray& p) {
        l.packets << p;
        if (l.packets.size() == 2)
            secondAfterMs = sinceSecond.elapsed();
        if (asked)
            return;
        asked = true;
        sinceSecond.start();
        SendReadRequest(l.port, 1, 0x0135, 1);
        if (nestedLoop) {
            QEventLoop loop;
            QTimer::singleShot(2000, &loop, &QEventLoop::quit);
            QTimer check;
            QObject::connect(&check, &QTimer::timeout, &loop, [&] {
                if (l.packets.size() == 2)
                    loop.quit();
            });
            check.start(5);
            loop.exec();
        } else {
            QThread::msleep(100);
            QCoreApplication::processEvents();
        }
    });
    SendReadRequest(l.port, 1, 0x0100, 1);
    QTRY_COMPARE_WITH_TIMEOUT(l.packets.size(), 2, 3000);
    QVERIFY2(secondAfterMs < (nestedLoop ? 300 : 400), qPrintable(QString::number(secondAfterMs)));
    QCOMPARE(l.packets[1], QByteArray("0103021234B4\r"));
}

void TestPort::portGoesAwayWhileItsReplyIsHandled_data()
{
    QTest::addColumn<bool>("unplugged");
    QTest::addColumn<bool>("readFirst");
    // "Подключиться" clicked meanwhile.
    QTest::newRow("closed by the program") << false << false;
    // The next reply read by the port (pending events run inside the handler) and queued when
    // the handler returns, the click's close queued before it.
    QTest::newRow("closed by the program, the next reply read") << false << true;
    QTest::newRow("line lost") << true << false;
}

// The port closed, or its line lost, from inside the handling of a reply (the port's own read is
// still on the stack): nothing more is handed on, the loss is told once, and the port opens again
// and works.
void TestPort::portGoesAwayWhileItsReplyIsHandled()
{
    QFETCH(bool, unplugged);
    QFETCH(bool, readFirst);
    Line l;
    bool inside = true;
    l.packet.setOnPacket([&](const QByteArray& p) {
        l.packets << p;
        if (!inside)
            return;
        inside = false;
        if (unplugged) {
            QVERIFY(l.sim.command("unplug"));
            QTRY_VERIFY_WITH_TIMEOUT(!l.port.connected(), 3000);
        } else {
            // A reply that has reached the line but not the program is dropped with the port.
            SendReadRequest(l.port, 1, 0, 1);
            QThread::msleep(50);
            if (readFirst) {
                QCoreApplication::processEvents();
                QMetaObject::invokeMethod(&l.port, &ComPort::close, Qt::QueuedConnection);
            } else {
                l.port.close();
            }
        }
    });
    SendReadRequest(l.port, 1, 0, 1);
    QTRY_VERIFY_WITH_TIMEOUT(!inside, 3000);
    QTest::qWait(200);
    QVERIFY(!l.port.connected());
    QCOMPARE(l.packets.size(), 1);
    QCOMPARE(l.lost, unplugged ? 1 : 0);

    if (unplugged)
        QVERIFY(l.sim.command("plug"));
    l.port.setPort(l.sim.ptyPath());
    l.port.open();
    SendReadRequest(l.port, 1, 0, 1);
    QTRY_COMPARE_WITH_TIMEOUT(l.packets.size(), 2, 3000);
}

// A reply in the driver that the loop has not told the port of yet (a wake that hands a wait's
// tick over before the port's notifier): the hand-over at the wait's end reads and delivers it.
void TestPort::waitsEndTakesWhatTheDriverHolds()
{
    QTemporaryDir dir(LogDirTemplate());
    const QString log = dir.filePath("sim.log");
    Line l({"--log", log});
    QVERIFY(l.sim.command("set 0x135 0x8000"));
    SendReadRequest(l.port, 1, 0x0135, 1);
    // The transmitter's log says when the reply has been written; no event is processed meanwhile.
    const auto replyWritten = [&] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(" tx :");
    };
    const QDeadlineTimer deadline(5000);
    while (!replyWritten()) {
        QVERIFY2(!deadline.hasExpired(), "the transmitter wrote no reply");
        QThread::msleep(5);
    }
    QVERIFY(l.chunks.isEmpty());
    l.port.deliverReceived();
    QCOMPARE(l.packets, QList<QByteArray>{"01030280007A\r"});
}

void TestPort::settingsAndOperations()
{
    Line l;
    QCOMPARE(l.port.baudRate(), 115200);
    l.port.setBaudRate(9600); // applied to the open port: the transmitter sees the new speed
    QVERIFY(l.sim.command("baud 9600"));
    SendReadRequest(l.port, 255, 0x0135, 1);
    QTRY_COMPARE_WITH_TIMEOUT(l.packets.size(), 1, 3000);

    // Clearing the input queue drops a reply that has arrived but has not been handled.
    SendReadRequest(l.port, 255, 0x0135, 1);
    QThread::msleep(100);
    l.port.clearBuffer(true, true);
    QTest::qWait(100);
    QCOMPARE(l.packets.size(), 1);

    l.port.close();
    QVERIFY(!l.port.connected());
    QVERIFY_THROWS_EXCEPTION(ComPortError, l.port.clearBuffer(true, true));
    SendReadRequest(l.port, 255, 0x0135, 1); // nothing is written to a closed port
    l.port.close();                          // closing twice is harmless

    l.port.setPort("/dev/lumo-no-such-port");
    QVERIFY_THROWS_EXCEPTION(ComPortError, l.port.open());
    QVERIFY(!l.port.connected());

    l.port.setPortListSource([] { return QStringList{"ttyUSB1", "COM10", "com2", "ttyS0"}; });
    QCOMPARE(l.port.enumComPorts(), QStringList({"COM10", "com2", "ttyS0", "ttyUSB1"}));
}

void TestPort::lineGoneClosesOnceAndStaysIdle()
{
    Line l;
    SendReadRequest(l.port, 1, 0, 1);
    QTRY_COMPARE_WITH_TIMEOUT(l.packets.size(), 1, 3000);
    QVERIFY(l.sim.command("unplug"));
    QTRY_VERIFY_WITH_TIMEOUT(!l.port.connected(), 3000);
    const double cpu = CpuSeconds();
    QTest::qWait(1000);
    QCOMPARE(l.lost, 1);
    QVERIFY2(CpuSeconds() - cpu < 0.1, qPrintable(QString::number(CpuSeconds() - cpu)));

    // Back again: the port opens on the new line and works.
    QVERIFY(l.sim.command("plug"));
    l.port.setPort(l.sim.ptyPath());
    l.port.open();
    SendReadRequest(l.port, 1, 0, 1);
    QTRY_COMPARE_WITH_TIMEOUT(l.packets.size(), 2, 3000);
}

int main(int argc, char** argv)
{
    if (const int held = HoldPortIfAsked(argc, argv); held >= 0)
        return held;
    QCoreApplication app(argc, argv);
    TestPort test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_port.moc"

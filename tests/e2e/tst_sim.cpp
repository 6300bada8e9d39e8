// The virtual transmitter seen from the line: raw request frames in, raw replies out, through
// QSerialPort on the pty. Every frame is spelled out here; the LRCs were worked out by hand.
#include "support/SimProcess.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSerialPort>
#include <QtTest>

#include <memory>

using lumo::test::SimProcess;

namespace {

// Modbus ASCII frames hold the address, function and data as hex pairs, then an LRC byte and CR
// LF. In this request 01+03+07+10+00+01 is 0x1C, and the LRC E4 brings the sum to 0x100, which is
// 0 modulo 256.
const QByteArray IdRequest = ":010307100001E4\r\n"; // read 0x0710 at address 1
const QByteArray IdReply = ":0103020420D6\r\n";     // 0x0420 from address 1
// In the standard exception form, the function byte has its high bit set (03 becomes 83) and is
// followed by exception code 02, the illegal data address.
const QByteArray NoRegister = ":0183027A\r\n";      // exception 02 to function 03

// Reads until a frame's LF has come or the time is up.
QByteArray readReply(QSerialPort& port, int timeoutMs = 1000)
{
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    // The loop stops at the first LF, not at a full CR LF frame, so the "LF without CR" row and
    // split replies both end the wait as soon as a line feed arrives.
    while (!got.endsWith('\n') && clock.elapsed() < timeoutMs) {
        // The remaining time is kept at least 1 ms. Qt takes a timeout of -1 as waiting forever,
        // so a zero or negative remainder must never reach waitForReadyRead.
        if (port.waitForReadyRead(int(qMax<qint64>(1, timeoutMs - clock.elapsed()))))
            got += port.readAll();
    }
    // A last readAll picks up bytes that were already buffered with or after the LF, such as noise
    // that follows a reply, so the caller sees them too.
    return got + port.readAll();
}

// A request and whatever comes back; 300 ms of silence when no reply is expected.
QByteArray exchange(QSerialPort& port, const QByteArray& request, int timeoutMs = 1000)
{
    // Bytes left over from an earlier exchange, like a late reply or noise, are thrown away first,
    // so they cannot be taken as the answer to this request.
    port.readAll();
    port.write(request);
    port.waitForBytesWritten(1000);
    return readReply(port, timeoutMs);
}

QByteArray silence(QSerialPort& port, const QByteArray& request)
{
    // A frame that should get no reply costs 300 ms instead of the full 1000 ms. Whatever arrives
    // in that time is returned, and callers compare it with an empty array.
    return exchange(port, request, 300);
}

// The whole frame sums to 0 modulo 256, LRC included.
bool lrcIsRight(const QByteArray& frame)
{
    // A frame without the leading colon or the closing CR LF fails the check without being summed.
    if (!frame.startsWith(':') || !frame.endsWith("\r\n"))
        return false;
    // mid(1, size-3) removes the colon at the front and the two end bytes, leaving only the hex
    // digits, the LRC included.
    const QByteArray bytes = QByteArray::fromHex(frame.mid(1, frame.size() - 3));
    quint8 sum = 0;
    for (char b : bytes)
        sum = quint8(sum + quint8(b));
    // The sum wraps in quint8, so a correct LRC leaves exactly 0. For IdReply, 01+03+02+04+20 is
    // 0x2A, and 0x2A+0xD6 is 0x100.
    return sum == 0;
}

// The port is returned even when open fails, and only a warning is printed, so each test checks
// isOpen itself or lets the exchange come back empty.
std::unique_ptr<QSerialPort> openLine(const QString& path, qint32 baud = 115200)
{
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(path);
    port->setBaudRate(baud);
    if (!port->open(QIODevice::ReadWrite))
        qWarning() << "cannot open" << path << port->errorString();
    return port;
}

} // namespace

// QtTest runs each slot that has a matching _data slot once for every row that _data adds, and
// QFETCH reads that row's columns.
class TestSim : public QObject {
    Q_OBJECT

private slots:
    void kindAnswersItsProbesOnly_data();
    void kindAnswersItsProbesOnly();
    void answersAtOwnAddressAnd255_data();
    void answersAtOwnAddressAnd255();
    void writeIsEchoedAndTakesEffect();
    void dacCodeFollowsReadingAndPoints_data();
    void dacCodeFollowsReadingAndPoints();
    void exceptionReplies_data();
    void exceptionReplies();
    void modeNamesEndWithClosingPair();
    void badFramesGetNoReply_data();
    void badFramesGetNoReply();
    void faultCommands_data();
    void faultCommands();
    void noiseHasNoColon();
    void delayedReplyComesLate();
    void answersOnlyAtItsBaud();
    void reopenedLineKeepsAnswering();
    void unplugHangsUpAndPlugOpensNewLine();
    void statsCountRequestsAndReplies();
};

// Each row gives the probe registers that the kind answers. Every kind answers register 0, and the
// plain LUMO kind answers only that one.
void TestSim::kindAnswersItsProbesOnly_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QList<int>>("answered");
    QTest::newRow("LUMO4-20") << "LUMO4-20" << QList<int>{0x0710, 0x0000};
    QTest::newRow("ZAT5") << "ZAT5" << QList<int>{0x0120, 0x0000};
    QTest::newRow("LUMO144") << "LUMO144" << QList<int>{0x00C0, 0x0000};
    QTest::newRow("ZAT10") << "ZAT10" << QList<int>{0x0020, 0x0010, 0x0000};
    QTest::newRow("ZAT18") << "ZAT18" << QList<int>{0x0100, 0x0030, 0x0000};
    QTest::newRow("LUMO152") << "LUMO152" << QList<int>{0x0020, 0x0040, 0x0000};
    QTest::newRow("LUMO124") << "LUMO124" << QList<int>{0x0040, 0x0010, 0x0000};
    QTest::newRow("LUMO114") << "LUMO114" << QList<int>{0x0010, 0xFF01, 0x0000};
    QTest::newRow("LUMO") << "LUMO" << QList<int>{0x0000};
}

// Every probe register of every kind, read at address 255: a kind answers its own probes and
// register 0, and exception 02 for all the others; only LUMO4-20 answers 0x0710.
void TestSim::kindAnswersItsProbesOnly()
{
    QFETCH(QString, kind);
    QFETCH(QList<int>, answered);
    // Every probe below is sent to the same simulator in turn. Each kind must return NoRegister
    // for the probes it does not answer.
    const struct {
        int reg;
        QByteArray request;
    } probes[] = {
        {0x0710, ":FF0307100001E6\r\n"}, {0x0120, ":FF0301200001DC\r\n"},
        {0x00C0, ":FF0300C000013D\r\n"}, {0x0020, ":FF0300200001DD\r\n"},
        {0x0010, ":FF0300100001ED\r\n"}, {0x0100, ":FF0301000001FC\r\n"},
        {0x0030, ":FF0300300001CD\r\n"}, {0x0040, ":FF0300400001BD\r\n"},
        {0xFF01, ":FF03FF010001FD\r\n"}, {0x0000, ":FF0300000001FD\r\n"},
    };
    SimProcess sim;
    QVERIFY2(sim.start({"--kind", kind}), qPrintable(sim.errorText()));
    auto port = openLine(sim.ptyPath());
    QVERIFY(port->isOpen());
    for (const auto& probe : probes) {
        const QByteArray reply = exchange(*port, probe.request);
        // The register is printed as four zero-padded hex digits, so a failure names the exact
        // probe, for example "register 0x00c0".
        const QString where = QStringLiteral("register 0x%1").arg(probe.reg, 4, 16, QChar('0'));
        if (!answered.contains(probe.reg)) {
            QVERIFY2(reply == NoRegister, qPrintable(where + ": " + reply));
        } else if (probe.reg == 0x0000) { // the moving input reading: form and LRC only
            // Register 0 holds a changing reading, so only the shape is checked. ":010302" plus
            // four data digits plus two LRC digits plus CR LF gives 15 bytes.
            QVERIFY2(reply.startsWith(":010302") && reply.size() == 15 && lrcIsRight(reply),
                     qPrintable(where + ": " + reply));
        } else if (probe.reg == 0x0710) {
            QCOMPARE(reply, IdReply);
        } else {
            // Every other probe register of the kind reads as 1 from address 1.
            QVERIFY2(reply == ":0103020001F9\r\n", qPrintable(where + ": " + reply));
        }
    }
}

void TestSim::answersAtOwnAddressAnd255_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    // The simulator is started at address 17 (hex 11). It answers its own address and 255 with
    // replies that carry 17, and it stays silent for 1, 2 and 0.
    QTest::newRow("own address 17")
        << QByteArray(":110307100001D4\r\n") << QByteArray(":1103020420C6\r\n");
    QTest::newRow("255, reply from 17")
        << QByteArray(":FF0307100001E6\r\n") << QByteArray(":1103020420C6\r\n");
    QTest::newRow("address 1") << IdRequest << QByteArray();
    QTest::newRow("address 2") << QByteArray(":020307100001E3\r\n") << QByteArray();
    QTest::newRow("broadcast 0") << QByteArray(":000307100001E5\r\n") << QByteArray();
}

void TestSim::answersAtOwnAddressAnd255()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    SimProcess sim;
    QVERIFY2(sim.start({"--address", "17"}), qPrintable(sim.errorText()));
    auto port = openLine(sim.ptyPath());
    // An empty expected reply switches to silence, so a correct silent row waits 300 ms instead of
    // a full second.
    QCOMPARE(reply.isEmpty() ? silence(*port, request) : exchange(*port, request), reply);
}

void TestSim::writeIsEchoedAndTakesEffect()
{
    SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    auto port = openLine(sim.ptyPath());
    // Register 0x0021 is read at address 255 before and after each write, so the change made by
    // the write and by the 0xFF05 reset can be seen on the line.
    const QByteArray readPoint = ":FF0300210001DC\r\n";
    QCOMPARE(exchange(*port, readPoint), QByteArray(":0103020001F9\r\n")); // factory: 1
    // writing 2 to 0x0021 at 255: the echo comes from address 1
    QCOMPARE(exchange(*port, ":FF0600210002D8\r\n"), QByteArray(":010600210002D6\r\n"));
    QCOMPARE(exchange(*port, readPoint), QByteArray(":0103020002F8\r\n"));
    // 1 to 0xFF05: factory settings again
    QCOMPARE(exchange(*port, ":FF06FF050001F6\r\n"), QByteArray(":0106FF050001F4\r\n"));
    QCOMPARE(exchange(*port, readPoint), QByteArray(":0103020001F9\r\n"));
    // The simulator's own view of the register is read through its control channel, to confirm
    // what the line showed.
    QCOMPARE(sim.query("get 0x0021"), QString("1"));
}

void TestSim::dacCodeFollowsReadingAndPoints_data()
{
    QTest::addColumn<QString>("reading");
    QTest::addColumn<QByteArray>("reply");
    // factory settings: one decimal place, 4 mA at 0.0, 20 mA at 100.0
    QTest::newRow("50.0: 12 mA") << "500" << QByteArray(":01030280007A\r\n");
    QTest::newRow("25.0: 8 mA") << "250" << QByteArray(":0103024000BA\r\n");
    QTest::newRow("0.0: 4 mA") << "0" << QByteArray(":0103020000FA\r\n");
    QTest::newRow("-10.0: clamped") << "-100" << QByteArray(":0103020000FA\r\n");
    QTest::newRow("200.0: clamped") << "2000" << QByteArray(":010302FFFFFC\r\n");
}

void TestSim::dacCodeFollowsReadingAndPoints()
{
    QFETCH(QString, reading);
    QFETCH(QByteArray, reply);
    SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    // The reading is set through the control channel before the line is opened, so the first
    // request already sees it.
    QVERIFY(sim.command("set 0 " + reading));
    auto port = openLine(sim.ptyPath());
    QCOMPARE(exchange(*port, ":FF0301350001C7\r\n"), reply);
}

void TestSim::exceptionReplies_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    // The rows cover the three standard exception codes: 02 for a register outside the map or one
    // that cannot be written, 01 for an unknown function, and 03 for a bad count or value.
    QTest::newRow("read 0x0136, not in the map") << QByteArray(":010301360001C4\r\n") << NoRegister;
    QTest::newRow("write 0x0710, read-only")
        << QByteArray(":010607100001E1\r\n") << QByteArray(":01860277\r\n");
    QTest::newRow("function 04") << QByteArray(":010400000001FA\r\n")
                                 << QByteArray(":0184017A\r\n");
    QTest::newRow("read 0 registers")
        << QByteArray(":010300000000FC\r\n") << QByteArray(":01830379\r\n");
    QTest::newRow("decimal point 10")
        << QByteArray(":01060021000ACE\r\n") << QByteArray(":01860376\r\n");
}

void TestSim::exceptionReplies()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    auto port = openLine(sim.ptyPath());
    QCOMPARE(exchange(*port, request), reply);
}

void TestSim::modeNamesEndWithClosingPair()
{
    SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    auto port = openLine(sim.ptyPath());
    // the third name, "0-5", is three bytes and a zero byte
    QCOMPARE(exchange(*port, ":010302040002F4\r\n"), QByteArray(":010304302D350066\r\n"));
    // six names, then the pair 0xFFFF, 0xFFFF at 0x020C
    QCOMPARE(exchange(*port, ":0103020C0002EC\r\n"), QByteArray(":010304FFFFFFFFFC\r\n"));
}

void TestSim::badFramesGetNoReply_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("bad LRC") << QByteArray(":010307100001E5\r\n");
    QTest::newRow("odd number of digits") << QByteArray(":010307100001E\r\n");
    QTest::newRow("LF without CR") << QByteArray(":010307100001E4\n");
    QTest::newRow("not a hex digit") << QByteArray(":01030710000GE4\r\n");
    QTest::newRow("address and LRC only") << QByteArray(":01FF\r\n");
    QTest::newRow("function 03 one byte too long") << QByteArray(":01030710000100E4\r\n");
    // The flood never starts a frame, and the bare colon followed by 2000 zeros never ends one.
    // Both check that such input neither gets a reply nor blocks later frames.
    QTest::newRow("flood without colon") << QByteArray(20000, 'A');
    QTest::newRow("frame without end") << ":" + QByteArray(2000, '0');
    QTest::newRow("binary garbage") << QByteArray::fromHex("00FF0D0A8081FE0A0D");
    // The unfinished frame has no CR LF, so the colon of the next good request is what cuts it
    // off.
    QTest::newRow("cut off by a new frame") << QByteArray(":0103071000");
}

// No reply to any of these, and the next good request is answered as usual.
void TestSim::badFramesGetNoReply()
{
    QFETCH(QByteArray, bytes);
    SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    auto port = openLine(sim.ptyPath());
    QCOMPARE(silence(*port, bytes), QByteArray());
    // The good request sent right after each row shows that the simulator's parser has recovered.
    QCOMPARE(exchange(*port, IdRequest), IdReply);
    QVERIFY(sim.isRunning());
}

void TestSim::faultCommands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("reply");
    // Each command changes how the same IdRequest is treated. Dropping 0x0710, or switching to the
    // plain LUMO kind, removes the register. Moving to address 2 makes the request addressed
    // elsewhere, so it goes unanswered.
    QTest::newRow("zero-address") << "zero-address on" << QByteArray(":0003020420D7\r\n");
    QTest::newRow("exception") << "exception on" << QByteArray(":01830478\r\n");
    QTest::newRow("lowercase") << "lowercase on" << QByteArray(":0103020420d6\r\n");
    QTest::newRow("split") << "split on" << IdReply;
    QTest::newRow("silent") << "silent on" << QByteArray();
    QTest::newRow("address 2") << "address 2" << QByteArray();
    QTest::newRow("drop") << "drop 0x0710" << NoRegister;
    QTest::newRow("set") << "set 0x0710 0x1234" << QByteArray(":0103021234B4\r\n");
    QTest::newRow("kind") << "kind LUMO" << NoRegister;
}

void TestSim::faultCommands()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, reply);
    SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    auto port = openLine(sim.ptyPath());
    QVERIFY2(sim.command(command), qPrintable(sim.errorText()));
    QCOMPARE(reply.isEmpty() ? silence(*port, IdRequest) : exchange(*port, IdRequest), reply);
}

void TestSim::noiseHasNoColon()
{
    SimProcess sim;
    QVERIFY2(sim.start({"--noise"}), qPrintable(sim.errorText()));
    auto port = openLine(sim.ptyPath());
    for (int i = 0; i < 5; ++i) {
        QByteArray got = exchange(*port, IdRequest);
        // Another 50 ms read catches the noise that follows the reply's LF, because readReply
        // stops at the first LF.
        got += readReply(*port, 50); // the garbage after the reply
        const int at = got.indexOf(IdReply);
        QVERIFY2(at > 0, got.toHex().constData()); // garbage in front of the reply too
        QVERIFY(got.size() > at + IdReply.size());
        // Exactly one colon in the whole capture means the noise never holds a frame start that a
        // reader could mistake for a reply.
        QCOMPARE(got.count(':'), 1);
    }
}

void TestSim::delayedReplyComesLate()
{
    SimProcess sim;
    QVERIFY2(sim.start({"--delay-ms", "300"}), qPrintable(sim.errorText()));
    auto port = openLine(sim.ptyPath());
    QElapsedTimer clock;
    clock.start();
    // The 3000 ms wait leaves room for the 300 ms delay. The 250 ms lower bound keeps some margin
    // below the delay.
    QCOMPARE(exchange(*port, IdRequest, 3000), IdReply);
    QVERIFY2(clock.elapsed() >= 250, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(sim.command("delay 0"));
    clock.restart();
    QCOMPARE(exchange(*port, IdRequest), IdReply);
    QVERIFY(clock.elapsed() < 250);
}

void TestSim::answersOnlyAtItsBaud()
{
    SimProcess sim;
    QVERIFY2(sim.start({"--baud", "9600"}), qPrintable(sim.errorText()));
    auto port = openLine(sim.ptyPath(), 115200);
    // At 115200 the simulator, fixed at 9600, ignores the request. After the port is switched to
    // 9600 it answers, and "baud any" lifts the check again.
    QCOMPARE(silence(*port, IdRequest), QByteArray());
    QVERIFY(port->setBaudRate(9600));
    QCOMPARE(exchange(*port, IdRequest), IdReply);
    QVERIFY(sim.command("baud 19200"));
    QCOMPARE(silence(*port, IdRequest), QByteArray());
    QVERIFY(sim.command("baud any"));
    QCOMPARE(exchange(*port, IdRequest), IdReply);
}

// The program closes and opens the line again and again, as connecting and disconnecting does.
void TestSim::reopenedLineKeepsAnswering()
{
    // The process id in the link name keeps test runs that happen at the same time from using the
    // same path.
    const QString link = QDir::temp().filePath(
        QStringLiteral("lumo-sim-reopen-%1").arg(QCoreApplication::applicationPid()));
    SimProcess sim;
    QVERIFY2(sim.start({"--link", link}), qPrintable(sim.errorText()));
    QCOMPARE(QFileInfo(link).symLinkTarget(), sim.ptyPath());
    for (int i = 0; i < 5; ++i) {
        // Opening alternates between the link and the pty itself, so both names are used for
        // reopening.
        auto port = openLine(i % 2 ? link : sim.ptyPath());
        QVERIFY(port->isOpen());
        QCOMPARE(exchange(*port, IdRequest), IdReply);
    }
    // bytes left unread by a closed program do not stop the next one being answered
    {
        auto port = openLine(link);
        port->write(IdRequest);
        port->waitForBytesWritten(1000);
    }
    auto port = openLine(link);
    // A reply to the request left unread may arrive together with the new one, so only the end of
    // what was read is compared.
    QVERIFY(exchange(*port, IdRequest).endsWith(IdReply));
    sim.stop();
    // Stopping the simulator must remove its symlink as well.
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
}

void TestSim::unplugHangsUpAndPlugOpensNewLine()
{
    const QString link = QDir::temp().filePath(
        QStringLiteral("lumo-sim-plug-%1").arg(QCoreApplication::applicationPid()));
    SimProcess sim;
    QVERIFY2(sim.start({"--link", link}), qPrintable(sim.errorText()));
    auto port = openLine(link);
    QCOMPARE(exchange(*port, IdRequest), IdReply);
    // QSerialPort reports the hang-up as a read error, again and again until the port is closed.
    QSerialPort::SerialPortError lineError = QSerialPort::NoError;
    // The port is closed at the first read or resource error, which stops the repeated errors and
    // records that the hang-up was seen.
    connect(port.get(), &QSerialPort::errorOccurred, this, [&](QSerialPort::SerialPortError e) {
        if (e == QSerialPort::ReadError || e == QSerialPort::ResourceError) {
            lineError = e;
            port->close();
        }
    });

    QVERIFY(sim.command("unplug"));
    // After "unplug" there is no pty path and no link until "plug" creates a new pty and points
    // the link at it.
    QVERIFY(sim.ptyPath().isEmpty());
    QVERIFY(!QFileInfo(link).isSymLink());
    QTRY_VERIFY_WITH_TIMEOUT(lineError != QSerialPort::NoError, 3000);
    QCOMPARE(sim.query("path"), QString("unplugged"));

    QVERIFY(sim.command("plug"));
    QVERIFY(sim.ptyPath().startsWith("/dev/"));
    QCOMPARE(QFileInfo(link).symLinkTarget(), sim.ptyPath());
    port.reset(); // releases the lock on the link's name
    port = openLine(link);
    QCOMPARE(exchange(*port, IdRequest), IdReply);
}

void TestSim::statsCountRequestsAndReplies()
{
    SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    auto port = openLine(sim.ptyPath());
    QCOMPARE(exchange(*port, IdRequest), IdReply);
    QCOMPARE(exchange(*port, ":010301360001C4\r\n"), NoRegister);
    QCOMPARE(silence(*port, ":010307100001E5\r\n"), QByteArray()); // bad LRC
    QCOMPARE(silence(*port, ":020307100001E3\r\n"), QByteArray()); // another address
    QVERIFY(sim.command("silent on"));
    QCOMPARE(silence(*port, IdRequest), QByteArray());
    // The request to the other address counts as foreign and the bad LRC frame counts as bad, and
    // neither counts as a request. Requests are 3: the identification, the unmapped read and the
    // silenced request. Answered is 2, which includes the exception reply, and exceptions is 1.
    QCOMPARE(sim.query("stats"), QString("requests 3 answered 2 exceptions 1 bad 1 foreign 1"));
}

QTEST_GUILESS_MAIN(TestSim)
#include "tst_sim.moc"

// A reply answers its own request, and a command reaches only the transmitter it was given for:
// late transmitters, reconnects faster than the device, a lost reply, and a second line.
#include "commands/Commands.h"
#include "poll/Observer.h"
#include "session/Connection.h"
#include "support/SimBench.h"

#include <QtTest>

using namespace lumo;
using namespace lumo::test;

namespace {

constexpr int Wait = 5000;
// A reply wait far longer than the 30 ms the late transmitter takes: on a loaded machine the
// transmitter's own process may be kept waiting for the processor some 100 ms, and its reply is
// then truly late. The races these tests name do not depend on the wait's length.
constexpr int RoomyReplyWaitMs = 200;
const QStringList Modes = {"4-20", "0-20", "0-5", "0-10", "P100", "TCK"};

// The writes (function 06) a transmitter's log shows it received.
QStringList Writes(const SimBench& b)
{
    return b.requests().filter(QRegularExpression("^:..06"));
}

struct Dropped : Observer {
    QStringList lines;
    void queuedWriteDropped(uint16_t reg, uint16_t value, const QString& forPort,
                            const QString& port) override
    {
        lines << QString("%1=%2 for %3, connected %4").arg(reg).arg(value).arg(forPort, port);
    }
};

} // namespace

class TestStale : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Russian)); }

    void lateTransmitterOfAnotherKindIsNeverConnected();
    void reconnectFasterThanTheDeviceReadsItsOwnModes();
    void lostIdentificationReplyStillConnects();
    void replySeenAfterItsWaitButReceivedWithinIt();
    void pollReplySeenAfterItsWaitButReceivedWithinIt();
    void queuedWriteGoesOnlyToItsOwnPort();
};

// A ZAT10 answering 100 ms late, "Подключиться" pressed again and again: every late reply would
// answer a later probe. It is never taken for a "LUMO4-20", and nothing is written to it.
void TestStale::lateTransmitterOfAnotherKindIsNeverConnected()
{
    SimBench b({"--kind", "ZAT10", "--delay-ms", "100"});
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(ConnectBtnClick(b.ctx), QString());
        QVERIFY(!b.port.connected());
        QCOMPARE(b.view.image, IndicatorRed);
        b.view.texts[Control::DACmaxEdit] = "150";
        Button4Click(b.ctx);
    }
    QTest::qWait(300);
    QVERIFY2(Writes(b).isEmpty(), qPrintable(Writes(b).join('\n')));
}

// A transmitter 30 ms late, disconnected and connected again 15 ms later while a poll request is
// out: each connect lists the device's own modes with its mode selected.
void TestStale::reconnectFasterThanTheDeviceReadsItsOwnModes()
{
    SimBench b({"--delay-ms", "30"}, 0);
    b.detect.setInterval(RoomyReplyWaitMs);
    QVERIFY(b.sim.command("set 0x0130 2"));
    QVERIFY(b.connect());
    for (int i = 0; i < 6; ++i) {
        QTest::qWait(20 + 7 * i); // into a poll request's wait, somewhere
        ConnectBtnClick(b.ctx);
        QVERIFY(!b.port.connected());
        QTest::qWait(15);
        QVERIFY2(b.connect(), qPrintable(QString("connect %1").arg(i)));
        QCOMPARE(b.view.inputModes, Modes);
        QCOMPARE(b.view.inputModeIndex, 2);
    }
    // Picking a mode writes the index picked.
    InputModeCBSelect(b.ctx, 3);
    QTRY_COMPARE_WITH_TIMEOUT(b.reg("0x0130"), 3, Wait);
}

// The answer to the identification's first probe lost on the line: the transmitter is still a
// "LUMO4-20", not the "LUMO" that its register 0 alone would make it.
void TestStale::lostIdentificationReplyStillConnects()
{
    SimBench b;
    QVERIFY(b.sim.command("lose next"));
    QVERIFY(b.connect());
    QCOMPARE(b.view.inputModes, Modes);
}

// A transmitter that answers 30 ms after each request, inside the reply wait, while the program
// is busy (a long repaint, say) from 20 ms after each request to 10 ms past the wait's end: the
// reply came within the wait, so it is the answer, though the program sees it only after the
// wait's end. Every connect lists the device's modes with its mode selected.
void TestStale::replySeenAfterItsWaitButReceivedWithinIt()
{
    struct BusyAfterEachRequest : Observer {
        void frameSent(const QByteArray&, bool written) override
        {
            if (written)
                QTimer::singleShot(20, Qt::PreciseTimer,
                                   [] { QThread::msleep(RoomyReplyWaitMs - 10); });
        }
    } busy;
    SimBench b({"--delay-ms", "30"}, 0);
    b.detect.setInterval(RoomyReplyWaitMs);
    QVERIFY(b.sim.command("set 0x0130 2"));
    b.ctx.observer = &busy;
    for (int i = 0; i < 3; ++i) {
        QVERIFY2(b.connect(), qPrintable(QString("connect %1").arg(i)));
        QCOMPARE(b.view.inputModes, Modes);
        QCOMPARE(b.view.inputModeIndex, 2);
        ConnectBtnClick(b.ctx);
        QVERIFY(!b.port.connected());
    }
}

// The same for a poll request: with the reply wait cut to the tick after the request and the
// program busy right after each request (as long as the roomy wait above, so that a transmitter
// kept waiting for the processor still answers within it), the reply and the wait's last tick are
// due together when the program looks again. Every poll request is answered.
void TestStale::pollReplySeenAfterItsWaitButReceivedWithinIt()
{
    struct Busy : Observer {
        int answered = 0, timedOut = 0;
        void frameSent(const QByteArray&, bool written) override
        {
            if (written)
                QTimer::singleShot(0, Qt::PreciseTimer, [] { QThread::msleep(RoomyReplyWaitMs); });
        }
        void slotAnswered(uint32_t, const PollSlot&, bool) override { ++answered; }
        void slotTimedOut(uint32_t, const PollSlot&, bool) override { ++timedOut; }
    } busy;
    SimBench b({}, 0);
    QVERIFY(b.connect());
    b.st.ReplyTimeout = 2;
    b.ctx.observer = &busy;
    QTRY_VERIFY_WITH_TIMEOUT(busy.answered + busy.timedOut >= 10, Wait);
    QCOMPARE(busy.timedOut, 0);
}

// A command given while disconnected from line A waits for the next connect to A, but is dropped,
// and said to be, when the operator connects to line B instead.
void TestStale::queuedWriteGoesOnlyToItsOwnPort()
{
    SimBench a;
    SimBench b;
    Dropped dropped;
    b.ctx.observer = &dropped;
    // The same core, moved from line A to line B: one window, two transmitters.
    b.view.texts[Control::ComboBox1] = a.sim.ptyPath();
    QVERIFY(b.connect());
    ConnectBtnClick(b.ctx);
    b.view.texts[Control::DACmaxEdit] = "150";
    Button4Click(b.ctx);
    b.view.texts[Control::ComboBox1] = b.sim.ptyPath();
    QVERIFY(b.connect());
    QTest::qWait(700); // a whole cycle and more
    QVERIFY2(Writes(b).isEmpty(), qPrintable(Writes(b).join('\n')));
    QCOMPARE(b.reg("0x0133"), 1000);
    QCOMPARE(dropped.lines, QStringList{QString("307=1500 for %1, connected %2")
                                            .arg(a.sim.ptyPath(), b.sim.ptyPath())});

    // Back on line A: a command given while disconnected from it goes out at the next connect.
    ConnectBtnClick(b.ctx);
    b.view.texts[Control::ComboBox1] = a.sim.ptyPath();
    QVERIFY(b.connect());
    ConnectBtnClick(b.ctx);
    b.view.texts[Control::DACmaxEdit] = "150";
    Button4Click(b.ctx);
    QVERIFY(b.connect());
    QTRY_COMPARE_WITH_TIMEOUT(a.reg("0x0133"), 1500, Wait);
    QCOMPARE(dropped.lines.size(), 1);
}

QTEST_GUILESS_MAIN(TestStale)
#include "tst_stale.moc"

// The poll cycle, tick by tick, against a fake port.
#include "poll/PollCycle.h"
#include "poll/Readings.h"
#include "poll/ReplyHandler.h"
#include "support/Fixture.h"

#include <QtTest>

using namespace lumo;
using namespace lumo::test;

namespace {

// The requests of the five slots at address 255, as they must appear on the line.
const QByteArray Slot0 = ":FF0300000001FD\r\n";
const QByteArray Slot1 = ":FF0301350001C7\r\n";
const QByteArray Slot2 = ":FF0301340001C8\r\n";
const QByteArray Slot3 = ":FF0301330001C9\r\n";
const QByteArray Slot4 = ":FF0300210001DC\r\n";

struct Cycle : CoreFixture {
    int ticks = 0;

    Cycle(int period = 50)
    {
        layOutSlots(period);
        port.open();
    }
    void tick()
    {
        ++ticks;
        Timer1Timer(ctx);
    }
    // Ticks until a request goes out; returns the number of ticks taken (-1: none within limit).
    int tickUntilSent(int limit = 500)
    {
        const int before = port.written.size();
        for (int n = 1; n <= limit; ++n) {
            tick();
            if (port.written.size() > before)
                return n;
        }
        return -1;
    }
    void answer(uint16_t value) { ComDataPacket1Packet(ctx, ReadReply(1, {value})); }
};

// A device that answers each read with the number of the register read, `late` ticks after the
// request, and refuses one register (an exception reply, as late). With every answer carrying its
// own register, a value credited to the wrong slot shows at once.
struct LateDevice : Cycle {
    int late;
    int refused;
    QList<QPair<int, QByteArray>> due; // tick, frame
    QStringList credited;              // "slot=value" for every answer the poll accepted

    LateDevice(int lateTicks, int refusedRegister = -1)
        : Cycle(0), late(lateTicks), refused(refusedRegister)
    {
        wire();
        st.Line.settled();
        port.responder = [this](const QByteArray& frame) {
            const int reg = frame.mid(5, 4).toInt(nullptr, 16);
            const QByteArray reply =
                reg == refused ? ReplyText(255, 0x83, {2}) : ReadReply(255, {uint16_t(reg)});
            due.append({ticks + late, ':' + reply + '\n'});
            return QByteArray();
        };
    }
    void run(int n)
    {
        for (int k = 0; k < n; ++k) {
            tick();
            while (!due.isEmpty() && due.first().first <= ticks) {
                const uint32_t slot = st.CurrentSlot;
                const bool waiting = st.AwaitingReply;
                port.deliver(due.takeFirst().second);
                if (waiting && !st.AwaitingReply)
                    credited << QString("%1=%2").arg(slot).arg(st.Slots[slot].SlotValues[0]);
            }
        }
    }
};

} // namespace

class TestPollCycle : public QObject {
    Q_OBJECT
private slots:
    void firstCycleAfterStartServesSlotsOneToFour();
    void silentRequestTimesOutOnThe49thTickAfterSending();
    void replyReceivedWithinTheWaitAnswersAtItsLastTick();
    void afterASilentTimeOutTheLineIsQuietBeforeTheNextRequest_data();
    void afterASilentTimeOutTheLineIsQuietBeforeTheNextRequest();
    void idleGapIs51TicksWithDefaultPeriod();
    void queuedWriteReplacesSlot0ReadAndIsDroppedAtTimeout();
    void slot0WriteAtItsNextTurn_data();
    void slot0WriteAtItsNextTurn();
    void indicatorFollowsAnswers();
    void indicatorAtTheLastSlotAndAtTimeOuts_data();
    void indicatorAtTheLastSlotAndAtTimeOuts();
    void shortAndNegativePeriods();
    void portClosedSendsNothingAndTurnsRed();
    void replyAnswersOnlyItsOwnRequest_data();
    void replyAnswersOnlyItsOwnRequest();
    void lostLineStopsThePollAndKeepsTheWrite();
};

void TestPollCycle::firstCycleAfterStartServesSlotsOneToFour()
{
    Cycle c;
    for (int i = 0; i < 9; ++i) {
        QVERIFY(c.tickUntilSent() > 0);
        c.answer(static_cast<uint16_t>(i));
    }
    const QList<QByteArray> expected = {Slot1, Slot2, Slot3, Slot4, Slot0,
                                        Slot1, Slot2, Slot3, Slot4};
    QCOMPARE(c.port.written, expected);
    // Every request was preceded by a purge of the port's queues, every reply followed by one.
    QCOMPARE(c.port.clears, 18);
}

void TestPollCycle::silentRequestTimesOutOnThe49thTickAfterSending()
{
    Cycle c;
    QVERIFY(c.tickUntilSent() > 0);
    for (int n = 1; n <= 48; ++n) {
        c.tick();
        QVERIFY2(c.st.AwaitingReply, qPrintable(QString("tick %1").arg(n)));
    }
    c.tick();
    QVERIFY(!c.st.AwaitingReply);
    QCOMPARE(c.st.Slots[1].SlotAnswered, 0);
    QCOMPARE(c.tickUntilSent(), 2 * ReplyTimeoutTicks);
    QCOMPARE(c.port.written.last(), Slot2);
}

// A reply the port received within its wait, in the same wake as the wait's last tick, with the
// tick handed over first: it answers the request.
void TestPollCycle::replyReceivedWithinTheWaitAnswersAtItsLastTick()
{
    Cycle c;
    c.wire();
    QVERIFY(c.tickUntilSent() > 0);
    for (int n = 1; n <= 48; ++n)
        c.tick();
    c.port.unannounced = ':' + ReadReply(1, {7}) + '\n';
    c.tick();
    QVERIFY(!c.st.AwaitingReply);
    QCOMPARE(c.st.Slots[1].SlotAnswered, 1);
    QCOMPARE(c.st.Slots[1].SlotValues[0], 7);
}

void TestPollCycle::afterASilentTimeOutTheLineIsQuietBeforeTheNextRequest_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<int>("ticks"); // from the time-out to the next request
    // Its reply may still come, and would answer the next slot's read: the line is quiet for
    // twice as long as the request was waited for first (a reply up to three waits late comes
    // within the quiet).
    QTest::newRow("nothing heard") << "nothing" << 2 * ReplyTimeoutTicks;
    // The device refused the request: nothing more is on its way.
    QTest::newRow("refused") << "refusal" << 1;
    // Bytes during the quiet ticks start them again.
    QTest::newRow("bytes three ticks into the quiet") << "bytes" << 3 + 2 * ReplyTimeoutTicks;
}

void TestPollCycle::afterASilentTimeOutTheLineIsQuietBeforeTheNextRequest()
{
    QFETCH(QString, meanwhile);
    QFETCH(int, ticks);
    Cycle c;
    c.wire();
    QVERIFY(c.tickUntilSent() > 0);
    if (meanwhile == "refusal")
        c.port.deliver(':' + ReplyText(1, 0x83, {2}) + '\n');
    for (int n = 1; n <= 49; ++n)
        c.tick();
    QVERIFY(!c.st.AwaitingReply);
    const int clears = c.port.clears;
    int n = 0;
    for (; n < 3 && meanwhile == "bytes"; ++n) {
        c.tick();
        QCOMPARE(c.port.written.size(), 1);
    }
    if (meanwhile == "bytes")
        c.port.deliver("\x01\x02");
    QCOMPARE(n + c.tickUntilSent(), ticks);
    QCOMPARE(c.port.written.last(), Slot2);
    // The line is purged before the request: the send step's purge, and the quiet line's.
    QCOMPARE(c.port.clears - clears, meanwhile == "refusal" ? 1 : 2);
}

void TestPollCycle::idleGapIs51TicksWithDefaultPeriod()
{
    Cycle c;
    for (int i = 0; i < 4; ++i) { // slots 1 to 4: the first cycle
        QVERIFY(c.tickUntilSent() > 0);
        c.answer(1);
    }
    QVERIFY(!c.st.PollCycleActive);
    QCOMPARE(c.tickUntilSent(), 51);
    QCOMPARE(c.port.written.last(), Slot0);
}

void TestPollCycle::queuedWriteReplacesSlot0ReadAndIsDroppedAtTimeout()
{
    Cycle c(0);
    for (int i = 0; i < 4; ++i) {
        QVERIFY(c.tickUntilSent() > 0);
        c.answer(1);
    }
    QueueWrite(c.st, 0x0021, 2);
    QCOMPARE(c.tickUntilSent(), 1); // period 0: slot 0 goes out on the first tick after the reply
    QCOMPARE(c.port.written.last(), QByteArray(":FF0600210002D8\r\n"));
    QVERIFY(c.st.Slots[0].WriteSent);

    for (int n = 0; n < 49; ++n)
        c.tick();
    QVERIFY(!c.st.AwaitingReply);
    QCOMPARE(c.st.Slots[0].WritePending, 0);

    // Finish the cycle and run the next: slot 0 is read again, the write is not repeated.
    for (int i = 0; i < 5; ++i) {
        QVERIFY(c.tickUntilSent() > 0);
        c.answer(1);
    }
    QCOMPARE(c.port.written.count(":FF0600210002D8\r\n"), 1);
    QCOMPARE(c.port.written.last(), Slot0);
}

void TestPollCycle::slot0WriteAtItsNextTurn_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("sent"); // the write goes out at slot 0's next turn
    QTest::newRow("queued while slot 0's read waits, read answered") << "answered" << true;
    QTest::newRow("queued while slot 0's read waits, read timed out") << "timed out" << true;
    // Sent once already: it is not sent again, and its time-out drops it.
    QTest::newRow("sent, then polling stopped and started again") << "restarted" << false;
}

void TestPollCycle::slot0WriteAtItsNextTurn()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, sent);
    const QByteArray write = ":FF0600210002D8\r\n";
    Cycle c(0);
    const auto cycle = [&] { // slots 1 to 4, answered
        for (int i = 0; i < 4; ++i) {
            QVERIFY(c.tickUntilSent() > 0);
            c.answer(1);
        }
    };
    cycle();
    QCOMPARE(c.tickUntilSent(), 1);
    QCOMPARE(c.port.written.last(), Slot0);
    QueueWrite(c.st, 0x0021, 2);
    if (meanwhile == "timed out") {
        for (int n = 0; n < 49; ++n)
            c.tick();
        QVERIFY(!c.st.AwaitingReply);
    } else {
        c.answer(5);
    }
    if (meanwhile == "restarted") {
        cycle();
        QCOMPARE(c.tickUntilSent(), 1);
        QCOMPARE(c.port.written.last(), write);
        // Polling stops with the write in flight (a disconnect, an exchange) and starts again.
        c.st.CurrentSlot = 0;
        c.st.AwaitingReply = false;
        c.st.PollCycleActive = false;
    }
    QCOMPARE(c.st.Slots[0].WritePending, 1);

    cycle();
    const int before = c.port.written.size();
    c.tick(); // slot 0's turn
    QCOMPARE(c.st.CurrentSlot, 0u);
    QVERIFY(c.st.AwaitingReply);
    QCOMPARE(c.port.written.mid(before), sent ? QList<QByteArray>{write} : QList<QByteArray>{});
    if (sent)
        return;
    for (int n = 0; n < 49; ++n)
        c.tick();
    QCOMPARE(c.st.Slots[0].WritePending, 0);
    cycle();
    QCOMPARE(c.tickUntilSent(), 1);
    QCOMPARE(c.port.written.last(), Slot0);
    QCOMPARE(c.port.written.count(write), 1);
}

void TestPollCycle::indicatorFollowsAnswers()
{
    // Nothing has answered: the cycle starts red.
    Cycle silent;
    silent.view.image = IndicatorGreen;
    QVERIFY(silent.tickUntilSent() > 0);
    QCOMPARE(silent.view.image, IndicatorRed);

    // Slot 1 answers, slot 2 stays silent: red at its time-out, green again at the next start.
    Cycle one;
    QVERIFY(one.tickUntilSent() > 0);
    one.answer(7);
    QVERIFY(one.tickUntilSent() > 0);
    one.view.image = IndicatorGreen;
    for (int n = 0; n < 48; ++n)
        one.tick();
    QCOMPARE(one.view.image, IndicatorGreen);
    one.tick();
    QCOMPARE(one.view.image, IndicatorRed);
    for (int i = 0; i < 2; ++i) { // slots 3 and 4 answer
        QVERIFY(one.tickUntilSent() > 0);
        one.answer(1);
    }
    QCOMPARE(one.view.image, IndicatorRed);
    QCOMPARE(one.tickUntilSent(), 51);
    QCOMPARE(one.view.image, IndicatorGreen);
}

void TestPollCycle::indicatorAtTheLastSlotAndAtTimeOuts_data()
{
    QTest::addColumn<int>("answered"); // slots answered before, one bit each
    QTest::addColumn<uint>("from");    // CurrentSlot before the sending tick
    QTest::addColumn<int>("ticks");    // 1: the sending tick only; 50: up to the time-out
    QTest::addColumn<int>("image");
    QTest::newRow("last slot sent, no slot answered") << 0 << 3u << 1 << int(IndicatorRed);
    QTest::newRow("last slot sent, a slot answered") << 4 << 3u << 1 << int(IndicatorGreen);
    QTest::newRow("time-out of the last slot, the cycle over")
        << 4 << 3u << 50 << int(IndicatorGreen);
    QTest::newRow("time-out while the cycle sends") << 4 << 0u << 50 << int(IndicatorRed);
}

void TestPollCycle::indicatorAtTheLastSlotAndAtTimeOuts()
{
    QFETCH(int, answered);
    QFETCH(uint, from);
    QFETCH(int, ticks);
    QFETCH(int, image);
    Cycle c;
    for (int i = 0; i < 5; ++i)
        c.st.Slots[i].SlotAnswered = (answered >> i) & 1;
    c.st.CurrentSlot = from;
    c.st.PollCycleActive = true;
    c.view.image = IndicatorGreen;
    for (int n = 0; n < ticks; ++n)
        c.tick();
    QCOMPARE(c.port.written.size(), 1);
    QCOMPARE(c.st.AwaitingReply, ticks < 50);
    QCOMPARE(c.view.image, image);
}

void TestPollCycle::shortAndNegativePeriods()
{
    // A Period below 10 ms: 0 ticks, the next cycle's first request on the first tick after the
    // last reply.
    Cycle fast(9 / 10);
    for (int i = 0; i < 4; ++i) {
        QVERIFY(fast.tickUntilSent() > 0);
        fast.answer(1);
    }
    QCOMPARE(fast.tickUntilSent(), 1);

    // -10 ms gives -1 tick, a huge number when compared unsigned: no cycle ever starts.
    Cycle never(-10 / 10);
    QCOMPARE(never.tickUntilSent(2000), -1);
    QVERIFY(never.port.written.isEmpty());
}

void TestPollCycle::portClosedSendsNothingAndTurnsRed()
{
    Cycle c(0);
    c.port.close();
    c.view.image = IndicatorGreen;
    for (int n = 0; n < 300; ++n)
        c.tick();
    QVERIFY(c.port.written.isEmpty());
    QCOMPARE(c.port.clears, 0);
    QCOMPARE(c.view.image, IndicatorRed);
}

void TestPollCycle::replyAnswersOnlyItsOwnRequest_data()
{
    QTest::addColumn<int>("late");     // ticks from a request to its reply
    QTest::addColumn<int>("refused");  // a register the device refuses, or -1
    QTest::addColumn<bool>("answers"); // within the wait: every slot answered with its own value
    QTest::newRow("30 ms") << 3 << -1 << true;
    QTest::newRow("300 ms") << 30 << -1 << true;
    // Later than the wait: each reply lands in the next request's wait, and fits it as well as
    // its own would (a read of one register). None may be credited.
    QTest::newRow("540 ms") << 54 << -1 << false;
    QTest::newRow("600 ms") << 60 << -1 << false;
    QTest::newRow("900 ms") << 90 << -1 << false;
    QTest::newRow("1030 ms") << 103 << -1 << false;
    QTest::newRow("1100 ms") << 110 << -1 << false;
    // The late refusal of the 4 mA point lands in the 20 mA point's wait: no refusal of it.
    QTest::newRow("600 ms, the 4 mA point refused") << 60 << 0x0134 << false;
}

// A frame answers the request on the line only while that request is on the line; after a
// request ends unanswered the line stays quiet for as long as its wait before the next goes out.
void TestPollCycle::replyAnswersOnlyItsOwnRequest()
{
    QFETCH(int, late);
    QFETCH(int, refused);
    QFETCH(bool, answers);
    LateDevice d(late, refused);
    d.run(3000);
    QVERIFY(d.port.written.size() >= 10);
    for (const QString& c : d.credited) {
        const uint32_t slot = c.section('=', 0, 0).toUInt();
        QCOMPARE(c, QString("%1=%2").arg(slot).arg(d.st.Slots[slot].ReadRegister));
    }
    if (answers) {
        QVERIFY(d.credited.size() >= 10);
        QCOMPARE(d.view.text(Control::PointPosEdit), QString("33")); // register 0x0021
        QCOMPARE(d.view.image, IndicatorGreen);
    } else {
        QCOMPARE(d.credited, QStringList());
        QVERIFY(d.view.changes.isEmpty());
        QCOMPARE(d.view.image, IndicatorRed);
    }
}

// A lost line stops the poll cycle: nothing more is "sent", the indicator is red at once, and a
// write queued meanwhile is kept for the next connect instead of timing out.
void TestPollCycle::lostLineStopsThePollAndKeepsTheWrite()
{
    Cycle c(0);
    c.wire();
    c.port.responder = [](const QByteArray&) { return ':' + ReadReply(255, {1}) + '\n'; };
    for (int i = 0; i < 10; ++i)
        QVERIFY(c.tickUntilSent() > 0);
    QVERIFY(c.st.AwaitingReply || c.st.PollCycleActive);
    c.view.image = IndicatorGreen;
    c.timer1.setEnabled(true);
    c.port.loseLine();
    QCOMPARE(c.view.image, IndicatorRed);
    QVERIFY(!c.timer1.enabled());
    QVERIFY(!c.st.AwaitingReply);
    QVERIFY(!c.st.PollCycleActive);
    QueueWrite(c.st, 0x0133, 1500);
    for (int n = 0; n < 500; ++n)
        c.tick(); // a tick that still comes finds nothing to do
    QCOMPARE(c.st.Slots[0].WritePending, 1);
    QCOMPARE(c.st.Slots[0].WriteSent, 0);
}

QTEST_GUILESS_MAIN(TestPollCycle)
#include "tst_pollcycle.moc"

// The observer of the core and the per-cycle record made from it, against a scripted device:
// what the hooks report and in which order, one row per completed poll cycle, empty fields for
// slots that did not answer, and no cost while nobody listens.
#include "poll/Observer.h"
#include "record/CycleRecord.h"
#include "session/Connection.h"
#include "support/Fixture.h"

#include <QtTest>

#include <map>

using namespace lumo;
using namespace lumo::test;

namespace {

// A "LUMO4-20" at address 5 with modes "4-20" and "0-20": answers the reads of the registers it
// has, echoes writes, and keeps quiet for the registers listed in `silent`.
struct Device : CoreFixture {
    std::map<int, uint16_t> regs{
        {0x0710, 1},      {0x0200, 0x342D}, {0x0201, 0x3230}, {0x0202, 0x302D}, {0x0203, 0x3230},
        {0x0204, 0xFFFF}, {0x0205, 0xFFFF}, {0x0130, 0},      {0x0000, 1234},   {0x0135, 32768},
        {0x0134, 40},     {0x0133, 1000},   {0x0021, 2}};
    QSet<int> silent;
    ObserverHub hub{ctx};
    CycleCollector collector{ctx};
    QList<CycleRow> rows;

    Device()
    {
        layOutSlots(0);
        wire();
        port.responder = [this](const QByteArray& f) -> QByteArray {
            const int function = f.mid(3, 2).toInt(nullptr, 16);
            const int reg = f.mid(5, 4).toInt(nullptr, 16);
            const int word = f.mid(9, 4).toInt(nullptr, 16);
            if (silent.contains(reg))
                return {};
            if (function == 6) {
                regs[reg] = static_cast<uint16_t>(word);
                return ':' + f.mid(1, 14) + "\r\n";
            }
            if (!regs.count(reg))
                return {};
            const QByteArray text =
                word == 2 ? ReadReply(5, {regs[reg], regs[reg + 1]}) : ReadReply(5, {regs[reg]});
            return ':' + text + '\n';
        };
        collector.setOnRow([this](const CycleRow& r) { rows << r; });
        hub.add(&collector);
        view.texts[Control::ComboBox1] = "fake";
        view.texts[Control::PointPosEdit] = "0";
    }
    // Connects with the real command, then drives the poll cycle by hand.
    void connect()
    {
        ConnectBtnClick(ctx);
        QVERIFY(port.connected());
        timer1.setEnabled(false);
    }
    void tick()
    {
        Timer1Timer(ctx);
        QCoreApplication::processEvents(); // the device's reply
    }
    void tickUntilRows(int n)
    {
        for (int i = 0; i < 6000 && rows.size() < n; ++i)
            tick();
        QCOMPARE(rows.size(), n);
    }
};

// Every call of the observer as a line of text.
struct Log : Observer {
    QStringList lines;
    void frameSent(const QByteArray& f, bool written) override
    {
        lines << "sent " + f.trimmed() + (written ? "" : " failed");
    }
    void frameReceived(const ReceivedFrame& f) override
    {
        static const char* verdicts[] = {"accepted", "length",   "lrc",
                                         "function", "address0", "not an answer"};
        lines << QString("received %1 slot %2%3%4 value %5")
                     .arg(verdicts[int(f.verdict)])
                     .arg(f.slot)
                     .arg(f.exchange ? " exchange" : "")
                     .arg(f.echo ? " echo" : "")
                     .arg(f.value);
    }
    void slotTurn(uint32_t slot, SlotRequest r, const PollSlot&) override
    {
        static const char* requests[] = {"read", "write", "write awaited"};
        lines << QString("turn %1 %2").arg(slot).arg(requests[int(r)]);
    }
    void slotTimedOut(uint32_t slot, const PollSlot&, bool dropped) override
    {
        lines << QString("timeout %1%2").arg(slot).arg(dropped ? " write dropped" : "");
    }
    void slotAnswered(uint32_t slot, const PollSlot& s, bool echo) override
    {
        lines
            << QString("answered %1 %2%3").arg(slot).arg(s.SlotValues[0]).arg(echo ? " echo" : "");
    }
    void exchangeTimedOut(bool replyWait) override
    {
        lines << QString("exchange timeout%1").arg(replyWait ? "" : " of a poll request");
    }
    void inputModesRead(const QStringList& names, int index) override
    {
        lines << QString("modes %1 #%2").arg(names.join(',')).arg(index);
    }
    void portEvent(PortEvent e, const QString& port, qint32 baud) override
    {
        static const char* events[] = {"opened", "closed", "lost", "baud"};
        lines << QString("port %1 %2 %3").arg(events[int(e)], port).arg(baud);
    }
};

} // namespace

class TestCycleRecord : public QObject {
    Q_OBJECT
private slots:
    void hubIsTheObserverOnlyWhileSomeoneListens();
    void listenersMayLeaveDuringACall();
    void hooksReportInOrder();
    void refusedAndStrayFrames();
    void exchangeTimeouts();
    void oneRowPerCompletedCycle();
    void timedOutSlotIsEmptyNotStale();
    void writeEchoIsNoReadingAndSetsTheMode();
    void cycleCutShortGivesNoRow();
    void listeningFromMidCycleWaitsForTheNextCycle();
};

void TestCycleRecord::hubIsTheObserverOnlyWhileSomeoneListens()
{
    CoreFixture f;
    Log a, b;
    {
        ObserverHub hub(f.ctx);
        QVERIFY(f.ctx.observer == nullptr);
        hub.add(&a);
        hub.add(&b);
        hub.add(&a); // once only
        QVERIFY(f.ctx.observer == &hub);
        hub.remove(&a);
        QVERIFY(f.ctx.observer == &hub);
        hub.remove(&b);
        QVERIFY(f.ctx.observer == nullptr);
        hub.add(&a);
    }
    QVERIFY(f.ctx.observer == nullptr); // a hub that goes away takes itself out

    // Nobody listens: the port's events are not even turned into calls.
    ObserverHub hub(f.ctx);
    hub.add(&a);
    hub.remove(&a);
    a.lines.clear();
    f.port.open();
    QVERIFY(a.lines.isEmpty());
}

void TestCycleRecord::listenersMayLeaveDuringACall()
{
    CoreFixture f;
    ObserverHub hub(f.ctx);
    Log first, third;
    struct Leaver : Observer {
        ObserverHub* hub = nullptr;
        Observer* other = nullptr;
        int calls = 0;
        void exchangeTimedOut(bool) override
        {
            ++calls;
            hub->remove(this);
            hub->remove(other);
        }
    } leaver;
    leaver.hub = &hub;
    leaver.other = &third;
    hub.add(&first);
    hub.add(&leaver);
    hub.add(&third);

    hub.exchangeTimedOut(true);
    QCOMPARE(first.lines.size(), 1);
    QCOMPARE(leaver.calls, 1);
    QCOMPARE(third.lines.size(), 0); // removed before its turn came
    hub.exchangeTimedOut(true);
    QCOMPARE(first.lines.size(), 2);
    QCOMPARE(leaver.calls, 1);
    hub.remove(&first);
    QVERIFY(f.ctx.observer == nullptr);
}

void TestCycleRecord::hooksReportInOrder()
{
    Device d;
    Log log;
    d.hub.add(&log);
    d.connect();
    d.tickUntilRows(1);

    const QStringList expected = {
        "port opened fake 115200",
        "sent :FF0307100001E6",
        "received accepted slot 0 exchange value 1",
        // The connect's reads are the connect's: handed over, never answers of slot 0.
        "sent :050302000002F4",
        "received accepted slot 0 exchange value 842019885",
        "sent :050302020002F2",
        "received accepted slot 0 exchange value 842018861",
        "sent :050302040002F0",
        "received accepted slot 0 exchange value -1",
        "sent :050301300001C6",
        "received accepted slot 0 exchange value 0",
        "modes 4-20,0-20 #0",
        "sent :FF0301350001C7",
        "turn 1 read",
        "received accepted slot 1 value 32768",
        "answered 1 32768",
        "sent :FF0301340001C8",
        "turn 2 read",
        "received accepted slot 2 value 40",
        "answered 2 40",
        "sent :FF0301330001C9",
        "turn 3 read",
        "received accepted slot 3 value 1000",
        "answered 3 1000",
        "sent :FF0300210001DC",
        "turn 4 read",
        "received accepted slot 4 value 2",
        "answered 4 2",
    };
    QCOMPARE(log.lines, expected);

    log.lines.clear();
    QueueWrite(d.st, 0x0134, 50);
    d.tickUntilRows(2);
    QCOMPARE(log.lines.mid(0, 4),
             QStringList({"sent :0506013400328E", "turn 0 write",
                          // The echo is no reading: slot 0 keeps its values (none read yet).
                          "received accepted slot 0 echo value 0", "answered 0 0 echo"}));

    log.lines.clear();
    d.silent << 0x0135;
    d.tickUntilRows(3);
    QVERIFY2(log.lines.contains("timeout 1"), qPrintable(log.lines.join('\n')));

    log.lines.clear();
    ConnectBtnClick(d.ctx);
    QCOMPARE(log.lines, QStringList({"port closed fake 115200"}));
}

void TestCycleRecord::refusedAndStrayFrames()
{
    Device d;
    Log log;
    d.hub.add(&log);
    d.connect();
    d.tickUntilRows(1);
    log.lines.clear();

    Expect(d.st, 4); // slot 4's read on the line
    d.port.deliver(":FF0302800000\r\n");            // bad LRC
    d.port.deliver(":" + ReadReply(0, {1}) + '\n'); // address 0
    d.port.deliver(":" + ReplyText(5, 0x83, {2}) + '\n');
    d.port.deliver(":FF030280007C\n"); // no CR: even length
    d.port.deliver(":" + ReadReply(5, {1, 2}) + '\n'); // two values for a read of one
    d.st.AwaitingReply = false;
    d.st.Line.ended();
    d.port.deliver(":" + ReadReply(5, {7}) + '\n'); // nobody asked: stray, however well it fits
    QCOMPARE(log.lines,
             QStringList({"received lrc slot 4 value 2", "received address0 slot 4 value 2",
                          "received function slot 4 value 2", "received length slot 4 value 2",
                          "received not an answer slot 4 value 2",
                          "received not an answer slot 4 value 2"}));
}

void TestCycleRecord::exchangeTimeouts()
{
    CoreFixture f;
    ObserverHub hub(f.ctx);
    Log log;
    hub.add(&log);
    DetectTimerTimer(f.ctx); // nothing awaited: nothing timed out
    f.st.AwaitingReply = true;
    DetectTimerTimer(f.ctx);
    f.st.AwaitingReply = true;
    f.st.ExchangeWaiting = true;
    DetectTimerTimer(f.ctx);
    QCOMPARE(log.lines, QStringList({"exchange timeout of a poll request", "exchange timeout"}));
}

void TestCycleRecord::oneRowPerCompletedCycle()
{
    Device d;
    d.view.texts[Control::PointPosEdit] = "2";
    d.connect();
    d.tickUntilRows(3);

    // The first cycle after connecting serves slots 1 to 4 only.
    const CycleRow& first = d.rows[0];
    QVERIFY(!first.continuous);
    QVERIFY(!first.values[0]);
    QCOMPARE(first.values[1], 32768);
    QCOMPARE(first.inputMode, "4-20");
    for (const CycleRow& r : d.rows.mid(1)) {
        QVERIFY(r.continuous);
        QCOMPARE(r.values[0], 1234);
        QCOMPARE(r.values[1], 32768);
        QCOMPARE(r.values[2], 40);
        QCOMPARE(r.values[3], 1000);
        QCOMPARE(r.values[4], 2);
        QCOMPARE(r.readingPlaces, 2);
        QCOMPARE(r.readingText(QLatin1Char(',')), "12,34");
        QCOMPARE(*r.currentMa(), 12.0);
    }
    QVERIFY(d.rows[1].monotonicMs >= d.rows[0].monotonicMs);
    QVERIFY(d.rows[1].time.isValid());
}

void TestCycleRecord::timedOutSlotIsEmptyNotStale()
{
    Device d;
    d.connect();
    d.tickUntilRows(2);
    QCOMPARE(d.rows[1].values[1], 32768);

    d.silent << 0x0135;
    d.tickUntilRows(3);
    QVERIFY(!d.rows[2].values[1]);
    QCOMPARE(d.rows[2].values[0], 1234);
    QVERIFY(d.rows[2].continuous);
    QCOMPARE(d.st.Slots[1].SlotValues[0], 32768); // the table keeps the old value: the row must not

    // The line lost: the port closes and the poll cycle stops; no row is made of nothing.
    d.silent.clear();
    d.port.loseLine();
    for (int i = 0; i < 2000; ++i)
        d.tick();
    QCOMPARE(d.rows.size(), 3);
}

void TestCycleRecord::writeEchoIsNoReadingAndSetsTheMode()
{
    Device d;
    d.connect();
    d.tickUntilRows(2);
    QCOMPARE(d.rows[1].inputMode, "4-20");

    InputModeCBSelect(d.ctx, 1);
    d.tickUntilRows(3);
    QVERIFY(!d.rows[2].values[0]); // the echo of the write, not a reading
    QCOMPARE(d.rows[2].values[1], 32768);
    QCOMPARE(d.rows[2].inputMode, "0-20");

    // A write of the mode that is never echoed leaves the mode as it was.
    d.silent << 0x0130;
    InputModeCBSelect(d.ctx, 0);
    d.tickUntilRows(5);
    QCOMPARE(d.rows[4].inputMode, "0-20");
}

void TestCycleRecord::cycleCutShortGivesNoRow()
{
    Device d;
    d.connect();
    d.tickUntilRows(2);

    // Disconnected after slot 2's turn, connected again: that cycle ends in no row.
    while (d.st.CurrentSlot != 2 || d.st.AwaitingReply)
        d.tick();
    ConnectBtnClick(d.ctx);
    d.connect();
    d.tickUntilRows(3);
    QVERIFY(!d.rows[2].continuous);
    QVERIFY(!d.rows[2].values[0]); // the first cycle after connecting, slots 1 to 4
    QCOMPARE(d.rows[2].values[1], 32768);

    // Polling stopped and started again while the port stays open, as after a device search:
    // the cycle starts over at slot 1 and the cut one gives no row.
    d.tickUntilRows(4);
    d.silent << 0x0134;
    while (d.st.CurrentSlot != 2 || !d.st.AwaitingReply)
        d.tick();
    d.silent.clear();
    d.st.AwaitingReply = false;
    d.st.PollCycleActive = false;
    d.st.CurrentSlot = 0;
    d.tickUntilRows(5);
    QVERIFY(!d.rows[4].continuous);
    QVERIFY(!d.rows[4].values[0]);
}

// A listener that starts while a cycle is under way (the chart opened during polling) gets its
// first row from the next whole cycle, with the input mode the main window shows.
void TestCycleRecord::listeningFromMidCycleWaitsForTheNextCycle()
{
    Device d;
    d.hub.remove(&d.collector);
    d.connect();
    d.tickUntilRows(0);
    for (int i = 0; i < 12; ++i)
        d.tick();
    d.silent << 0x0134;
    while (d.st.CurrentSlot != 2 || !d.st.AwaitingReply)
        d.tick();
    d.silent.clear();

    d.collector.restart();
    d.hub.add(&d.collector);
    d.tickUntilRows(1);
    QVERIFY(!d.rows[0].continuous);
    for (const auto& v : d.rows[0].values)
        QVERIFY(v.has_value());
    QCOMPARE(d.rows[0].inputMode, "4-20");

    // Between two cycles the next one is whole already.
    d.hub.remove(&d.collector);
    d.tickUntilRows(1);
    while (d.st.CurrentSlot != 4 || d.st.AwaitingReply)
        d.tick();
    d.collector.restart();
    d.hub.add(&d.collector);
    const int sent = d.port.written.size();
    d.tickUntilRows(2);
    QCOMPARE(d.port.written.size() - sent, 5); // one cycle, slots 0 to 4
    QCOMPARE(d.rows[1].values[0], 1234);
}

QTEST_GUILESS_MAIN(TestCycleRecord)
#include "tst_cyclerecord.moc"

// Quiet ticks: between poll cycles Timer1 sleeps through the ticks that only count, and delivers
// them together before the tick that starts the next cycle.
#include "common/Timer.h"
#include "poll/PollCycle.h"
#include "support/Fixture.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <climits>

using namespace lumo;
using namespace lumo::test;

class TestQuietTicks : public QObject {
    Q_OBJECT
private slots:
    void quietTicksOnlyCountAndTheNextStartsTheCycle_data();
    void quietTicksOnlyCountAndTheNextStartsTheCycle();
    void noQuietTicksWhileACycleRunsOrAReplyIsAwaited();
    void timerDeliversEveryTickInBursts();
    void disablingDeliversTheQuietTicksAlreadyPast();
    void pollingStoppedBetweenCyclesKeepsTheIdleTicksPast();
};

void TestQuietTicks::quietTicksOnlyCountAndTheNextStartsTheCycle_data()
{
    QTest::addColumn<int>("period");
    QTest::addColumn<uint>("idle");
    QTest::addColumn<int>("quiet");
    QTest::newRow("default period, cycle just ended") << 50 << 0u << 49;
    QTest::newRow("default period, one tick counted") << 50 << 1u << 48;
    QTest::newRow("default period, last tick before the cycle") << 50 << 49u << 0;
    QTest::newRow("two ticks") << 2 << 0u << 1;
    QTest::newRow("one tick") << 1 << 0u << 0;
    QTest::newRow("period 0") << 0 << 0u << 0;
    QTest::newRow("count past the period") << 5 << 9u << 0;
    QTest::newRow("negative period never elapses") << -1 << 0u << INT_MAX;
}

void TestQuietTicks::quietTicksOnlyCountAndTheNextStartsTheCycle()
{
    QFETCH(int, period);
    QFETCH(uint, idle);
    QFETCH(int, quiet);
    CoreFixture f;
    f.layOutSlots(period);
    f.port.open();
    f.st.IdleTicks = idle;
    f.st.CurrentSlot = 4;
    f.view.image = 7; // any change shows

    QCOMPARE(QuietTicksAhead(f.st), quiet);
    const int checked = qMin(quiet, 200);
    for (int i = 0; i < checked; ++i)
        Timer1Timer(f.ctx);
    QCOMPARE(f.st.IdleTicks, idle + uint(checked));
    QVERIFY(!f.st.PollCycleActive);
    QVERIFY(!f.st.AwaitingReply);
    QCOMPARE(f.st.CurrentSlot, 4u);
    QCOMPARE(f.view.image, 7);
    QVERIFY(f.port.written.isEmpty());
    if (quiet == INT_MAX)
        return;
    Timer1Timer(f.ctx); // the first tick that is not quiet starts the next cycle
    QVERIFY(f.st.PollCycleActive);
    QCOMPARE(f.view.image, IndicatorRed);
}

void TestQuietTicks::noQuietTicksWhileACycleRunsOrAReplyIsAwaited()
{
    PollState st;
    st.PollPeriodTicks = 50;
    st.PollCycleActive = true;
    QCOMPARE(QuietTicksAhead(st), 0);
    st.PollCycleActive = false;
    st.AwaitingReply = true;
    QCOMPARE(QuietTicksAhead(st), 0);
}

// Four quiet ticks after each wake: the ticks come five at a time, each wake 50 ms after the
// last, and as many in all as a timer waking every 10 ms gives.
void TestQuietTicks::timerDeliversEveryTickInBursts()
{
    Timer timer(10, Qt::PreciseTimer);
    timer.setQuietTicks([] { return 4; });
    QCOMPARE(timer.interval(), 10);
    QElapsedTimer clock;
    QList<qint64> ticks;
    connect(&timer, &Timer::tick, this, [&] { ticks << clock.nsecsElapsed(); });
    clock.start();
    timer.setEnabled(true);
    QTest::qWait(520);
    const qint64 stopped = clock.nsecsElapsed();
    timer.setEnabled(false);

    // The first tick comes alone, after 10 ms; then bursts of five, and at the stop those already
    // past. None comes early: at most one for every 10 ms after the first. (The lower bound leaves
    // room for a loaded machine, where a wake can come late.)
    const qint64 most = 1 + (stopped - ticks[0] + 1'000'000) / 10'000'000;
    QVERIFY2(ticks.size() >= 25 && ticks.size() <= most,
             qPrintable(QString("%1 ticks, at most %2").arg(ticks.size()).arg(most)));
    QList<qint64> wakes;
    for (int i = 0; i < ticks.size(); ++i)
        if (i == 0 || ticks[i] - ticks[i - 1] > 2'000'000)
            wakes << ticks[i];
    QVERIFY2(wakes.size() <= ticks.size() / 3 + 1, qPrintable(QString::number(wakes.size())));
}

void TestQuietTicks::disablingDeliversTheQuietTicksAlreadyPast()
{
    Timer timer(10, Qt::PreciseTimer);
    int quiet = 9;
    timer.setQuietTicks([&] { return quiet; });
    QElapsedTimer clock;
    QList<qint64> ticks;
    connect(&timer, &Timer::tick, this, [&] { ticks << clock.elapsed(); });
    QSignalSpy first(&timer, &Timer::tick);
    clock.start();
    timer.setEnabled(true);
    QVERIFY(first.wait(1000));
    QTest::qWait(55); // asleep until the tick 100 ms after the first
    const qint64 asleep = clock.elapsed() - ticks[0];
    timer.setEnabled(false);
    // The ticks that went by while it slept come as it stops, as many as a timer woken for each
    // would have delivered: none of them is lost, and none comes early.
    const qint64 past = 1 + qMin<qint64>(asleep / 10, 9);
    QVERIFY2(qAbs(ticks.size() - past) <= 1,
             qPrintable(QString("%1 ticks, %2 past").arg(ticks.size()).arg(past)));

    const int before = ticks.size();
    timer.setEnabled(true); // starts afresh: single ticks until it is told otherwise
    quiet = 0;
    const qint64 restarted = clock.elapsed();
    QTest::qWait(55);
    timer.setEnabled(false);
    QVERIFY2(ticks.size() - before >= 1 && ticks.size() - before <= 6,
             qPrintable(QString::number(ticks.size() - before)));
    QVERIFY(ticks[before] - restarted >= 9);
}

// Polling stopped between two cycles (a disconnect, an exchange, a search) and started again: the
// next cycle starts when the idle period is over, counting the ticks before the stop.
void TestQuietTicks::pollingStoppedBetweenCyclesKeepsTheIdleTicksPast()
{
    CoreFixture f;
    f.layOutSlots(50);
    f.port.open();
    f.st.CurrentSlot = 4; // the last request of a cycle has been answered
    f.wire();
    QElapsedTimer clock;
    qint64 first = -1; // the first tick, which comes alone
    connect(&f.timer1, &Timer::tick, this, [&] { first = first < 0 ? clock.elapsed() : first; });
    qint64 sent = -1; // the first request
    f.port.responder = [&](const QByteArray&) {
        sent = sent < 0 ? clock.elapsed() : sent;
        return QByteArray();
    };
    clock.start();
    f.timer1.setEnabled(true);
    QTest::qWait(300); // asleep from the first tick until the one that starts the cycle
    const qint64 stopped = clock.elapsed();
    f.timer1.setEnabled(false);
    const qint64 idle = f.st.IdleTicks;
    const qint64 past = 1 + (stopped - first) / 10;
    QVERIFY2(qAbs(idle - past) <= 1,
             qPrintable(QString("%1 idle ticks, %2 past").arg(idle).arg(past)));
    QCOMPARE(sent, -1);

    // The rest of the period, then the first request on the next tick.
    clock.restart();
    f.timer1.setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(sent >= 0, 2000);
    const qint64 due = (50 - idle + 1) * 10;
    QVERIFY2(sent >= due - 2 && sent < due + 100,
             qPrintable(QString("after %1 ms, due %2 ms").arg(sent).arg(due)));
}

QTEST_MAIN(TestQuietTicks)
#include "tst_quietticks.moc"

// The one wait every blocking exchange goes through, on both event loops (see tests/CMakeLists.txt).
#include "common/EventPump.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QtTest>

#include <ctime>

using namespace lumo;

class TestEventPump : public QObject {
    Q_OBJECT
private slots:
    void endsAsSoonAsItsFlagClears_data();
    void endsAsSoonAsItsFlagClears();
    void closingEndsTheWait();
};

void TestEventPump::endsAsSoonAsItsFlagClears_data()
{
    // How the event that ends the wait comes: posted before the wait, posted by a timer handled
    // in the wait's look at pending events (a received chunk is handed on so, by a queued call,
    // and the dispatcher handles it just before it would sleep), or by a timer while it sleeps.
    QTest::addColumn<int>("how");
    QTest::newRow("posted before") << 0;
    QTest::newRow("posted by a handler, then handled before sleeping") << 1;
    QTest::newRow("a timer while sleeping") << 2;
}

void TestEventPump::endsAsSoonAsItsFlagClears()
{
    QFETCH(int, how);
    EventPump pump;
    QObject context;
    bool done = false;
    const auto clear = [&] { done = true; };
    const auto postClear = [&] { QMetaObject::invokeMethod(&context, clear, Qt::QueuedConnection); };
    if (how == 0)
        postClear();
    else if (how == 1)
        QTimer::singleShot(0, &context, postClear);
    else
        QTimer::singleShot(20, &context, clear);
    // The time-out the wait would otherwise sleep until.
    QTimer timeOut;
    timeOut.start(2000);
    QElapsedTimer t;
    t.start();
    QVERIFY(pump.waitUntil([&] { return done; }));
    QVERIFY2(t.elapsed() < 1000, qPrintable(QString("ended after %1 ms").arg(t.elapsed())));

    // The loop sleeps again afterwards: keeping the wait awake leaves nothing that spins.
    const std::clock_t cpu = std::clock();
    QEventLoop loop;
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    const double cpuMs = 1000.0 * double(std::clock() - cpu) / CLOCKS_PER_SEC;
    QVERIFY2(cpuMs < 150, qPrintable(QString("%1 ms of CPU in 300 ms of sleep").arg(cpuMs)));
}

void TestEventPump::closingEndsTheWait()
{
    EventPump pump;
    QObject context;
    QTimer::singleShot(10, &context, [&] { pump.setClosing(); });
    QElapsedTimer t;
    t.start();
    QVERIFY(!pump.waitUntil([] { return false; }));
    QVERIFY(t.elapsed() < 1000);
}

QTEST_GUILESS_MAIN(TestEventPump)
#include "tst_eventpump.moc"

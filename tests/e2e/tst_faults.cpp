// Faults on the line while the tool polls: a device unplugged, garbage, replies split byte by
// byte, lower-case digits, late replies, exception replies, replies from address 0, a port held
// by another process.
#include "session/Connection.h"
#include "support/PortHolder.h"
#include "support/SimBench.h"

#include <QCoreApplication>
#include <QtTest>

#include <sys/resource.h>

using namespace lumo;
using namespace lumo::test;

namespace {

constexpr int Wait = 5000;

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// How late a zero-time timer fires: the event loop's responsiveness.
qint64 LoopDelayMs()
{
    QElapsedTimer t;
    t.start();
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    while (!fired)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return t.elapsed();
}

// The fields a running poll cycle keeps up to date, after the transmitter's values were set.
void ExpectShown(SimBench& b, const QString& max, const QString& min)
{
    QTRY_COMPARE_WITH_TIMEOUT(b.view.text(Control::DACmaxEdit), max, Wait);
    QTRY_COMPARE_WITH_TIMEOUT(b.view.text(Control::DACminEdit), min, Wait);
}

} // namespace

class TestFaults : public QObject {
    Q_OBJECT
private slots:
    void unpluggedMidPollThenBack();
    void badLineKeepsValuesRight_data();
    void badLineKeepsValuesRight();
    void unacceptedRepliesKeepLastValues_data();
    void unacceptedRepliesKeepLastValues();
    void portHeldByAnotherProcess();
};

void TestFaults::unpluggedMidPollThenBack()
{
    SimBench b({}, 0);
    int lost = 0;
    QObject::connect(&b.port, &ComPort::lost, [&] { ++lost; });
    QVERIFY(b.connect());
    ExpectShown(b, "100", "0");

    QVERIFY(b.sim.command("unplug"));
    QTRY_VERIFY_WITH_TIMEOUT(!b.port.connected(), Wait);
    QTRY_COMPARE_WITH_TIMEOUT(b.view.image, IndicatorRed, Wait);
    const double cpu = CpuSeconds();
    QTest::qWait(1000);
    QCOMPARE(lost, 1);
    QVERIFY2(CpuSeconds() - cpu < 0.1, qPrintable(QString::number(CpuSeconds() - cpu)));

    // The device is back: "Подключиться" connects again.
    QVERIFY(b.sim.command("plug"));
    QVERIFY(b.sim.command("set 0x133 4321"));
    b.view.texts[Control::ComboBox1] = b.sim.ptyPath();
    QVERIFY(b.connect());
    ExpectShown(b, "432", "0");
}

void TestFaults::badLineKeepsValuesRight_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("noise between replies") << "noise on";
    QTest::newRow("replies byte by byte") << "split 1";
    QTest::newRow("lower-case digits") << "lowercase on";
    QTest::newRow("late replies") << "delay 200";
}

void TestFaults::badLineKeepsValuesRight()
{
    QFETCH(QString, fault);
    SimBench b({}, 0);
    QVERIFY(b.connect());
    QVERIFY(b.sim.command(fault));
    QVERIFY(b.sim.command("set 0x133 2345"));
    QVERIFY(b.sim.command("set 0x134 -150"));
    ExpectShown(b, "234", "-15");
    QCOMPARE(b.view.image, IndicatorGreen);
    QVERIFY(LoopDelayMs() < 100);
}

void TestFaults::unacceptedRepliesKeepLastValues_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("exception replies") << "exception on";
    QTest::newRow("replies from address 0") << "zero-address on";
    QTest::newRow("a flood of garbage, then silence") << "flood 200000";
}

void TestFaults::unacceptedRepliesKeepLastValues()
{
    QFETCH(QString, fault);
    SimBench b({}, 0);
    QVERIFY(b.connect());
    ExpectShown(b, "100", "0");
    QVERIFY(b.sim.command(fault));
    if (fault.startsWith("flood"))
        QVERIFY(b.sim.command("silent on"));
    QVERIFY(b.sim.command("set 0x133 2345"));
    // Every slot asked at least once since: each request has timed out.
    const int asked = b.requests().size();
    QTRY_VERIFY_WITH_TIMEOUT(b.requests().size() >= asked + 6, 4 * Wait);
    QCOMPARE(b.view.text(Control::DACmaxEdit), QString("100")); // the last accepted value stays
    // A reply from address 0 marks its slot answered until the time-out: the indicator then
    // flickers; with nothing accepted it stays red.
    if (!fault.startsWith("zero"))
        QCOMPARE(b.view.image, IndicatorRed);
    QVERIFY(LoopDelayMs() < 100);

    // The line is good again: the values follow the device.
    QVERIFY(b.sim.command(fault.startsWith("flood") ? "silent off"
                                                    : fault.section(' ', 0, 0) + " off"));
    ExpectShown(b, "234", "0");
    QTRY_COMPARE_WITH_TIMEOUT(b.view.image, IndicatorGreen, Wait);
}

void TestFaults::portHeldByAnotherProcess()
{
    SimBench b;
    PortHolder holder;
    QVERIFY(holder.hold(b.sim.ptyPath()));

    b.st.AwaitingReply = true;
    ConnectBtnClick(b.ctx);
    QCOMPARE(b.view.messages.size(), 1);
    const QStringList lines = b.view.messages.first().split('\n');
    QCOMPARE(lines.first(), QString::fromUtf8("Ошибка открытия последовательного порта!"));
    QVERIFY2(lines.value(1).contains(QString::fromUtf8("занят: его держит")),
             qPrintable(b.view.messages.first()));
    QVERIFY(!b.port.connected());
    QCOMPARE(b.view.image, IndicatorRed);
    QVERIFY(b.requests().isEmpty());
}

int main(int argc, char** argv)
{
    if (const int held = HoldPortIfAsked(argc, argv); held >= 0)
        return held;
    QCoreApplication app(argc, argv);
    TestFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_faults.moc"

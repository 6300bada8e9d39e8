// The trend chart's axis arithmetic without a chart: the value axes' round ends and ticks, the
// loop's range kept in view, the time window's steps, the labels' format and how many fit. The
// expected figures are worked out by hand here.
#include "ui/ChartAxes.h"

#include <QtTest>

using namespace lumo;

using Runs = QList<QList<QPointF>>;

class TestChartAxes : public QObject {
    Q_OBJECT
private slots:
    void roundStep_data();
    void roundStep();
    void valueAxes_data();
    void valueAxes();
    void timeWindow_data();
    void timeWindow();
    void timeLabels_data();
    void timeLabels();
};

void TestChartAxes::roundStep_data()
{
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("round");
    QTest::newRow("1") << 1.0 << 1.0;
    QTest::newRow("just below 1.5") << 1.49 << 1.0;
    QTest::newRow("1.5") << 1.5 << 2.0;
    QTest::newRow("just below 3") << 2.99 << 2.0;
    QTest::newRow("3") << 3.0 << 5.0;
    QTest::newRow("just below 7") << 6.99 << 5.0;
    QTest::newRow("7") << 7.0 << 10.0;
    QTest::newRow("small") << 0.03 << 0.05;
    QTest::newRow("large") << 450.0 << 500.0;
}

void TestChartAxes::roundStep()
{
    QFETCH(double, step);
    QFETCH(double, round);
    QVERIFY2(qFuzzyCompare(RoundStep(step), round), qPrintable(QString::number(RoundStep(step))));
}

void TestChartAxes::valueAxes_data()
{
    QTest::addColumn<bool>("current"); // the current's axis, else the reading's
    QTest::addColumn<Runs>("runs");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<int>("ticks");

    // 10..30: a margin of 1 each side, 9..31 in steps of RoundStep(5.5) = 5 -> 5..35.
    QTest::newRow("reading, values spread over two runs")
        << false << Runs{{{0, 10}, {1, 12}}, {{5, 30}}} << 5.0 << 35.0 << 7;
    // -3..7: 0.5 each side, steps of RoundStep(2.75) = 2 -> -4..8.
    QTest::newRow("reading below zero") << false << Runs{{{0, -3}, {1, 7}}} << -4.0 << 8.0 << 7;
    // One value: 1 % of it each side, 99..101 in steps of 0.5.
    QTest::newRow("reading that stands still")
        << false << Runs{{{0, 100}, {1, 100}}} << 99.0 << 101.0 << 5;
    // Zero standing still: the least margin, 0.01, in steps of 0.005.
    QTest::newRow("reading that stands at zero") << false << Runs{{{0, 0}}} << -0.01 << 0.01 << 5;
    QTest::newRow("reading, no points: 0 to 1, ticks left") << false << Runs{{}} << 0.0 << 1.0 << 0;
    // 4..20 with 0.8 each side, steps of RoundStep(4.4) = 5 -> 0..25.
    QTest::newRow("current, no points: the loop's range") << true << Runs{} << 0.0 << 25.0 << 6;
    QTest::newRow("current inside the loop's range")
        << true << Runs{{{0, 8}, {1, 12}}} << 0.0 << 25.0 << 6;
    // 2..22 with 1 each side, steps of 5 -> 0..25.
    QTest::newRow("current beyond the loop's range both ways")
        << true << Runs{{{0, 2}}, {{1, 22}}} << 0.0 << 25.0 << 6;
    // 4..24 with 1 each side, steps of 5 -> 0..25.
    QTest::newRow("current above 20 mA") << true << Runs{{{0, 24}}} << 0.0 << 25.0 << 6;
    // 0..1000 with 50 each side, steps of RoundStep(275) = 200 -> -200..1200.
    QTest::newRow("reading in the thousands")
        << false << Runs{{{0, 0}, {1, 1000}}} << -200.0 << 1200.0 << 8;
}

void TestChartAxes::valueAxes()
{
    QFETCH(bool, current);
    QFETCH(Runs, runs);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(int, ticks);
    const ValueRange r = current ? CurrentRange(runs) : ReadingRange(runs);
    const QString got = QStringLiteral("%1..%2, %3 ticks").arg(r.min).arg(r.max).arg(r.ticks);
    QVERIFY2(qFuzzyCompare(1 + r.min, 1 + min) && qFuzzyCompare(1 + r.max, 1 + max),
             qPrintable(got));
    QCOMPARE(r.ticks, ticks);
}

void TestChartAxes::timeWindow_data()
{
    QTest::addColumn<qint64>("last");
    QTest::addColumn<qint64>("span");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    const qint64 minute = 60000;
    // A minute moves on by the second, its end past the last point.
    QTest::newRow("a minute, just before a second")
        << qint64(61999) << minute << qint64(2000) << qint64(62000);
    QTest::newRow("a minute, on a second")
        << qint64(62000) << minute << qint64(3000) << qint64(63000);
    // An hour moves on by the minute.
    QTest::newRow("an hour") << 90 * minute + 1 << 60 * minute << 31 * minute << 91 * minute;
}

void TestChartAxes::timeWindow()
{
    QFETCH(qint64, last);
    QFETCH(qint64, span);
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    const TimeWindow w = TimeWindowUpTo(last, span);
    QCOMPARE(w.from, from);
    QCOMPARE(w.to, to);
}

void TestChartAxes::timeLabels_data()
{
    QTest::addColumn<int>("spanMinutes");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("plotWidth");
    QTest::addColumn<int>("labelWidth");
    QTest::addColumn<int>("ticks");
    // Each label takes its width, a quarter more and 8 pixels: 50 -> 70.
    QTest::newRow("a minute, wide plot: seven at most") << 1 << "HH:mm:ss" << 600 << 50 << 7;
    QTest::newRow("a quarter of an hour, as many as fit") << 15 << "HH:mm:ss" << 300 << 50 << 4;
    QTest::newRow("an hour, narrow plot: two at least") << 60 << "HH:mm" << 100 << 50 << 2;
}

void TestChartAxes::timeLabels()
{
    QFETCH(int, spanMinutes);
    QFETCH(QString, format);
    QFETCH(int, plotWidth);
    QFETCH(int, labelWidth);
    QFETCH(int, ticks);
    QCOMPARE(TimeLabelFormat(qint64(spanMinutes) * 60000), format);
    QCOMPARE(TimeTickCount(plotWidth, labelWidth), ticks);
}

QTEST_GUILESS_MAIN(TestChartAxes)
#include "tst_chartaxes.moc"

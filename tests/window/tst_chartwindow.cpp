// The trend chart: its points and gaps, when it listens and redraws, and the recording to a file
// with its failures.
#include "poll/Observer.h"
#include "support/Fixture.h"
#include "ui/ChartData.h"
#include "ui/ChartWindow.h"
#include "ui/Messages.h"

#include <QChartView>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QLineSeries>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QValueAxis>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <sys/resource.h>

using namespace lumo;
using namespace lumo::test;

namespace {

const QDateTime T0(QDate(2025, 3, 4), QTime(10, 0));

// A cycle at T0 + ms with the given reading (NaN: not answered) and output code 0.
CycleRow Row(qint64 ms, double reading, bool continuous = true)
{
    CycleRow r;
    r.time = T0.addMSecs(ms);
    if (!std::isnan(reading))
        r.values[0] = int32_t(reading);
    r.values[1] = 0;
    r.continuous = continuous;
    return r;
}

// The runs as text, "[0:1 10:2] [30:3]": milliseconds after T0, value.
QString RunsText(const QList<QList<QPointF>>& runs)
{
    QStringList out;
    for (const auto& run : runs) {
        QStringList points;
        for (const QPointF& p : run)
            points << QString("%1:%2").arg(qint64(p.x()) - T0.toMSecsSinceEpoch()).arg(p.y());
        out << "[" + points.join(' ') + "]";
    }
    return out.join(' ');
}

// The core around a fake device that answers every read with 1234, the decimal point's with 1,
// and the window on its observers.
struct Chart : CoreFixture {
    ObserverHub hub{ctx};
    ChartWindow window{ctx, hub};
    QStringList shown;
    MessageBoxHook previous;
    QTemporaryDir dir;

    Chart()
    {
        layOutSlots(0);
        wire();
        port.responder = [](const QByteArray& frame) -> QByteArray {
            return ':' + ReadReply(255, {uint16_t(frame.mid(5, 4) == "0021" ? 1 : 1234)}) + '\n';
        };
        previous = setMessageBoxHook([this](QMessageBox& box) { shown << box.text(); });
        port.open();
        st.Line.settled(); // a line at rest, as a connect leaves it
        st.PollCycleActive = true;
    }
    ~Chart() { setMessageBoxHook(previous); }
    QPushButton* button(const char* name) { return window.findChild<QPushButton*>(name); }
    QString label(const char* name) { return window.findChild<QLabel*>(name)->text(); }
    void tick()
    {
        Timer1Timer(ctx);
        QCoreApplication::processEvents();
    }
    void cycles(int n)
    {
        for (int i = 0; i < 7 * n; ++i)
            tick();
    }
    bool record(const QString& path)
    {
        window.setFileChooser([path] { return path; });
        button("RecordBtn")->click();
        return window.recording();
    }
};

// The texts the chart shows (axis labels and titles), as painted.
QStringList ChartTexts(ChartWindow& window)
{
    QStringList out;
    const auto* view = window.findChild<QChartView*>("TrendChart");
    for (QGraphicsItem* item : view->scene()->items())
        if (const auto* text = dynamic_cast<QGraphicsTextItem*>(item); text && text->isVisible())
            out << text->toPlainText();
    return out;
}

int PointsDrawn(ChartWindow& window, const QColor& colour)
{
    int points = 0;
    const auto* view = window.findChild<QChartView*>("TrendChart");
    for (QAbstractSeries* s : view->chart()->series())
        if (auto* line = qobject_cast<QLineSeries*>(s); line && line->pen().color() == colour)
            points += line->count();
    return points;
}

const QColor ReadingLine(32, 74, 180);

QStringList Lines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
}

} // namespace

class TestChartWindow : public QObject {
    Q_OBJECT
private slots:
    void runs_data();
    void runs();
    void keepsOneHour();
    void listensWhileShownOrRecording();
    void redrawsAtMostFiveTimesASecond();
    void pauseFreezesTheViewAndKeepsCollecting();
    void clearAndSpanShownAtOnceWhilePaused();
    void offersTheSpansTheManualNames();
    void latestValues();
    void axisLabelsWhole_data();
    void axisLabelsWhole();
    void longFileNameLeavesTheChartItsWidth();
    void axesFollowTheData_data();
    void axesFollowTheData();
    void recordsEachCompletedCycle();
    void fileThatCannotBeOpened_data();
    void fileThatCannotBeOpened();
    void writeFailureStopsTheRecordingNotThePolling();
};

void TestChartWindow::runs_data()
{
    QTest::addColumn<QList<CycleRow>>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("runs");

    const double none = qQNaN();
    QTest::newRow("one line") << QList<CycleRow>{Row(0, 1), Row(10, 2), Row(20, 3)} << 100
                              << "[0:1 10:2 20:3]";
    QTest::newRow("a time-out is a gap, not a zero")
        << QList<CycleRow>{Row(0, 1), Row(10, none), Row(20, 3), Row(30, 4)} << 100
        << "[0:1] [20:3 30:4]";
    QTest::newRow("a break in the cycles is a gap")
        << QList<CycleRow>{Row(0, 1), Row(10, 2), Row(20, 3, false)} << 100 << "[0:1 10:2] [20:3]";
    QTest::newRow("nothing answered") << QList<CycleRow>{Row(0, none), Row(10, none)} << 100 << "";
    QTest::newRow("a column keeps its lowest and highest, in order")
        << QList<CycleRow>{Row(0, 5), Row(1, 9), Row(2, 1), Row(3, 6), Row(50, 7)} << 10
        << "[1:9 2:1 50:7]";
    QTest::newRow("a gap inside a column still splits")
        << QList<CycleRow>{Row(0, 5), Row(1, none), Row(2, 6), Row(50, 7)} << 10
        << "[0:5] [2:6 50:7]";
}

void TestChartWindow::runs()
{
    QFETCH(QList<CycleRow>, rows);
    QFETCH(int, columns);
    QFETCH(QString, runs);

    ChartData data;
    for (const CycleRow& r : rows)
        data.add(r);
    const qint64 t0 = T0.toMSecsSinceEpoch();
    QCOMPARE(RunsText(data.runs(ChartData::Series::Reading, t0, t0 + 100, columns)), runs);
}

void TestChartWindow::keepsOneHour()
{
    ChartData data;
    const qint64 step = 1000;
    const qint64 hour = 60 * 60 * 1000; // the manual's promise, not the class's constant
    for (qint64 ms = 0; ms <= 2 * hour; ms += step)
        data.add(Row(ms, 1));
    QCOMPARE(qint64(data.size()), hour / step + 1);
    QCOMPARE(data.firstMs(), T0.toMSecsSinceEpoch() + hour);

    // Thousands of points in view still draw as at most two a column.
    const auto runs = data.runs(ChartData::Series::Current, data.firstMs(), data.lastMs(), 300);
    QCOMPARE(runs.size(), 1);
    QVERIFY(runs[0].size() <= 600);
    QCOMPARE(runs[0].first().y(), 4.0);
}

void TestChartWindow::listensWhileShownOrRecording()
{
    Chart c;
    QVERIFY(!c.window.listening());
    c.window.show();
    QVERIFY(c.window.listening());
    c.window.close();
    QVERIFY(!c.window.listening());
    QVERIFY(c.ctx.observer == nullptr);

    c.window.show();
    QVERIFY(c.record(c.dir.filePath("a.csv")));
    c.window.close(); // the recording goes on without the window
    QVERIFY(c.window.listening());
    c.cycles(3);
    QVERIFY(c.window.recordedRows() >= 2);
    c.button("StopBtn")->click();
    QVERIFY(!c.window.listening());
}

void TestChartWindow::redrawsAtMostFiveTimesASecond()
{
    Chart c;
    c.window.show();
    QTest::qWait(50);
    const int before = c.window.redraws();
    QElapsedTimer clock;
    clock.start();
    qint64 ms = 0;
    while (clock.elapsed() < 1000) {
        c.window.addRow(Row(ms += 2, 1));
        QCoreApplication::processEvents();
    }
    const int redraws = c.window.redraws() - before;
    // At most five a second (six: the second may end just after a redraw), and at least one; how
    // many fewer a loaded machine manages is not this test's business.
    QVERIFY2(redraws >= 1 && redraws <= 1000 / ChartWindow::RedrawMs + 1,
             qPrintable(QString::number(redraws)));
}

void TestChartWindow::pauseFreezesTheViewAndKeepsCollecting()
{
    Chart c;
    c.window.show();
    c.window.addRow(Row(0, 1));
    QTest::qWait(3 * ChartWindow::RedrawMs);
    c.button("PauseBtn")->click();
    const int redraws = c.window.redraws();
    c.cycles(3);
    QTest::qWait(3 * ChartWindow::RedrawMs);
    QCOMPARE(c.window.redraws(), redraws);
    QVERIFY(c.window.data().size() >= 3);
    c.button("PauseBtn")->click();
    QCOMPARE(c.window.redraws(), redraws + 1);

    c.button("ClearBtn")->click();
    QVERIFY(c.window.data().empty());
    QCOMPARE(c.label("InputValueText"), "—");
}

// Paused, the view stands still, but what the operator asks of it shows at once: "Очистить"
// empties it, another span shows the same moment over the new span, without the points that came
// since the pause.
void TestChartWindow::clearAndSpanShownAtOnceWhilePaused()
{
    Chart c;
    c.window.show();
    QDateTimeAxis* time = nullptr;
    for (QAbstractAxis* a : c.window.findChild<QChartView*>("TrendChart")->chart()->axes())
        time = time ? time : qobject_cast<QDateTimeAxis*>(a);
    qint64 ms = 0;
    for (int i = 0; i < 10; ++i)
        c.window.addRow(Row(ms += 1000, i));
    QTest::qWait(2 * ChartWindow::RedrawMs);
    QCOMPARE(PointsDrawn(c.window, ReadingLine), 10);
    c.button("PauseBtn")->click();
    const QDateTime end = time->max();
    for (int i = 0; i < 5; ++i)
        c.window.addRow(Row(ms += 1000, i)); // come in while paused

    c.window.findChild<QComboBox*>("SpanCB")->setCurrentIndex(1); // 5 minutes
    QCOMPARE(time->min().msecsTo(time->max()), 5 * 60000);
    QVERIFY(qAbs(time->max().msecsTo(end)) <= 5000);
    QCOMPARE(PointsDrawn(c.window, ReadingLine), 10);

    c.button("ClearBtn")->click();
    QCOMPARE(PointsDrawn(c.window, ReadingLine), 0);
    QCOMPARE(c.label("InputValueText"), "—");
    c.window.addRow(Row(ms += 1000, 1));
    QTest::qWait(2 * ChartWindow::RedrawMs);
    QCOMPARE(PointsDrawn(c.window, ReadingLine), 0); // still paused
    c.button("PauseBtn")->click();
    QCOMPARE(PointsDrawn(c.window, ReadingLine), 1);
}

// "Интервал": 1, 5, 15 or 60 minutes, in that order, each shown as that much time.
void TestChartWindow::offersTheSpansTheManualNames()
{
    Chart c;
    c.window.show();
    QDateTimeAxis* time = nullptr;
    for (QAbstractAxis* a : c.window.findChild<QChartView*>("TrendChart")->chart()->axes())
        time = time ? time : qobject_cast<QDateTimeAxis*>(a);
    qint64 ms = 0;
    for (int i = 0; i < 10; ++i)
        c.window.addRow(Row(ms += 1000, i));
    auto* span = c.window.findChild<QComboBox*>("SpanCB");
    const int minutes[] = {1, 5, 15, 60};
    QCOMPARE(span->count(), 4);
    for (int i = 0; i < 4; ++i) {
        QVERIFY2(span->itemText(i).startsWith(QString::number(minutes[i]) + ' '),
                 qPrintable(span->itemText(i)));
        span->setCurrentIndex(i);
        QTest::qWait(2 * ChartWindow::RedrawMs);
        QCOMPARE(time->min().msecsTo(time->max()), minutes[i] * 60000);
    }
}

void TestChartWindow::latestValues()
{
    Chart c;
    QLocale::setDefault(QLocale(QLocale::Russian));
    c.window.show();
    CycleRow r = Row(0, 1234);
    r.readingPlaces = 1;
    r.values[1] = 2048;
    c.window.addRow(r);
    QTest::qWait(2 * ChartWindow::RedrawMs);
    QCOMPARE(c.label("InputValueText"), "123,4");
    QCOMPARE(c.label("OutputValueText"), "4,5");

    c.window.addRow(Row(10, qQNaN())); // not answered: not the old value
    QTest::qWait(2 * ChartWindow::RedrawMs);
    QCOMPARE(c.label("InputValueText"), "—");

    // Where the decimal separator is a point the current has four decimals too, so that the
    // figure fits its box and the chart beside it keeps its width.
    QLocale::setDefault(QLocale::c());
    const int width = c.window.findChild<QWidget*>("TrendChart")->width();
    r.values[1] = 1; // 4.000244140625 mA
    c.window.addRow(r);
    QTest::qWait(2 * ChartWindow::RedrawMs);
    QCOMPARE(c.window.findChild<QWidget*>("TrendChart")->width(), width);
    QCOMPARE(c.label("OutputValueText"), "4.0002");
    // One decimal separator in the whole window: the reading's is the axes' one.
    QCOMPARE(c.label("InputValueText"), "123.4");
    const QStringList texts = ChartTexts(c.window);
    QVERIFY(!texts.filter(QRegularExpression("^[0-9]+\\.[0-9]+$")).isEmpty());
    QVERIFY2(texts.filter(QRegularExpression("^[0-9]+,[0-9]+$")).isEmpty(),
             qPrintable(texts.join(' ')));
}

void TestChartWindow::axisLabelsWhole_data()
{
    QTest::addColumn<bool>("minimumSize");
    QTest::addColumn<int>("span");
    QTest::addColumn<int>("rows");
    QTest::newRow("empty") << false << 0 << 0;
    QTest::newRow("empty, at the minimum size") << true << 0 << 0;
    QTest::newRow("a minute, at the minimum size") << true << 0 << 60;
    QTest::newRow("an hour, at the minimum size") << true << 3 << 60;
}

// No label of the chart is cut short ("1...", "10:0..."): fewer time labels where the plot is
// narrow, and whole numbers on an empty chart's axis.
void TestChartWindow::axisLabelsWhole()
{
    QFETCH(bool, minimumSize);
    QFETCH(int, span);
    QFETCH(int, rows);
    Chart c;
    if (minimumSize)
        c.window.resize(c.window.minimumSize());
    c.window.findChild<QComboBox*>("SpanCB")->setCurrentIndex(span);
    c.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c.window));
    for (int i = 0; i < rows; ++i)
        c.window.addRow(Row(i * 1000, 1000 + i % 7));
    QTest::qWait(3 * ChartWindow::RedrawMs);
    const QStringList texts = ChartTexts(c.window);
    QVERIFY(texts.size() >= 6);
    QVERIFY2(texts.filter("...").isEmpty() && texts.filter("…").isEmpty(),
             qPrintable(texts.join(" | ")));
}

// A long name of the recording's file is shortened on the state line, whole in its tip, and
// leaves the chart its width.
void TestChartWindow::longFileNameLeavesTheChartItsWidth()
{
    Chart c;
    c.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c.window));
    auto* chart = c.window.findChild<QWidget*>("TrendChart");
    const int width = chart->width();
    const QString name = "запись-" + QString(120, 'x') + "-конец.csv";
    const QString path = c.dir.filePath(name);
    QVERIFY(c.record(path));
    QTest::qWait(2 * ChartWindow::RedrawMs);
    QCOMPARE(chart->width(), width);
    auto* state = c.window.findChild<QLabel*>("sLabel5");
    QVERIFY2(state->text().startsWith("Идёт запись: запись-x"), qPrintable(state->text()));
    QVERIFY(state->text().contains("…"));
    QVERIFY(state->text().contains("-конец.csv\nСтрок: "));
    for (const QString& line : state->text().split('\n')) {
        const QString shown = line.section(": ", -1); // the line breaks after the colon
        QVERIFY2(state->fontMetrics().horizontalAdvance(shown) <= state->contentsRect().width(),
                 qPrintable(line));
    }
    QCOMPARE(state->toolTip(), path);

    c.button("StopBtn")->click();
    QTest::qWait(2 * ChartWindow::RedrawMs);
    QCOMPARE(chart->width(), width);
    QVERIFY(state->text().startsWith("Запись остановлена: запись-x"));
    QCOMPARE(state->toolTip(), path);
}

void TestChartWindow::axesFollowTheData_data()
{
    QTest::addColumn<QList<double>>("readings");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");

    QTest::newRow("a wave") << QList<double>{5, 95, 50} << 0.0 << 100.0;
    QTest::newRow("a steady reading") << QList<double>{1234} << 1220.0 << 1250.0;
    QTest::newRow("below zero") << QList<double>{-50, -10} << -60.0 << 0.0;
    QTest::newRow("a small step") << QList<double>{1000, 1001} << 999.8 << 1001.2;
}

// The axes take round numbers around what is in view, the current's always with 4 to 20 mA; a
// redraw that brings nothing outside them changes no axis (each change lays out every label of
// the chart anew).
void TestChartWindow::axesFollowTheData()
{
    QFETCH(QList<double>, readings);
    QFETCH(double, low);
    QFETCH(double, high);

    Chart c;
    c.window.show();
    QChart* chart = c.window.findChild<QChartView*>("TrendChart")->chart();
    auto* reading = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).at(0));
    auto* current = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).at(1));
    auto* time = qobject_cast<QDateTimeAxis*>(chart->axes(Qt::Horizontal).at(0));
    QVERIFY(reading && current && time);

    qint64 ms = 0;
    for (double value : readings)
        c.window.addRow(Row(ms += 50, value));
    QTest::qWait(2 * ChartWindow::RedrawMs);
    QCOMPARE(reading->min(), low);
    QCOMPARE(reading->max(), high);
    QCOMPARE(current->min(), 0.0);
    QCOMPARE(current->max(), 25.0);
    const qint64 last = T0.toMSecsSinceEpoch() + ms;
    QVERIFY(time->max().toMSecsSinceEpoch() > last);
    QCOMPARE(time->min().msecsTo(time->max()), 60000);

    int changes = 0;
    const auto count = [&changes] { ++changes; };
    connect(reading, &QValueAxis::rangeChanged, count);
    connect(current, &QValueAxis::rangeChanged, count);
    connect(time, &QDateTimeAxis::rangeChanged, count);
    for (int i = 0; i < 3; ++i) {
        c.window.addRow(Row(ms += 10, readings.first()));
        QTest::qWait(2 * ChartWindow::RedrawMs);
    }
    QCOMPARE(changes, 0);
}

void TestChartWindow::recordsEachCompletedCycle()
{
    Chart c;
    c.window.show();
    const QString path = c.dir.filePath("запись.csv");
    QVERIFY(c.record(path));
    QVERIFY(!c.button("RecordBtn")->isEnabled());
    QVERIFY(c.button("StopBtn")->isEnabled());
    c.cycles(5);
    const int rows = c.window.recordedRows();
    QVERIFY(rows >= 4);
    QTest::qWait(2 * ChartWindow::RedrawMs);
    QCOMPARE(c.label("sLabel5"), QString("Идёт запись: запись.csv\nСтрок: %1").arg(rows));

    c.button("StopBtn")->click();
    QVERIFY(!c.window.recording());
    QVERIFY(c.button("RecordBtn")->isEnabled());
    QCOMPARE(c.label("sLabel5"), QString("Запись остановлена: запись.csv\nСтрок: %1").arg(rows));
    const QStringList lines = Lines(path);
    QCOMPARE(lines.size(), rows + 1);
    QVERIFY(lines[0].startsWith(QString::fromUtf8("\xEF\xBB\xBF") + "Дата и время,"));
    // The first cycle after polling starts is slot 1's: no reading in it. The others have all.
    const QStringList last = lines.last().split(',');
    QCOMPARE(last.size(), 10);
    QCOMPARE(last[2], "123.4");
    QCOMPARE(last[3], "1234");
    QVERIFY(c.shown.isEmpty());

    c.cycles(2); // nothing more after the stop
    QCOMPARE(Lines(path).size(), rows + 1);
}

void TestChartWindow::fileThatCannotBeOpened_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("disk full") << "/dev/full";
    QTest::newRow("folder that does not exist") << "/nonexistent-folder/запись.csv";
}

void TestChartWindow::fileThatCannotBeOpened()
{
    QFETCH(QString, path);
    Chart c;
    c.window.show();
    QVERIFY(!c.record(path));
    QCOMPARE(c.shown.size(), 1);
    QVERIFY2(c.shown[0].startsWith("Не удалось начать запись в файл «" + path + "»:\n"),
             qPrintable(c.shown[0]));
    QVERIFY(c.button("RecordBtn")->isEnabled());
    QVERIFY(!c.button("StopBtn")->isEnabled());
    c.window.close();
    QVERIFY(!c.window.listening());
}

// The disk fills up during the recording (the process's file size limit stands in for it): the
// recording stops with a message, the rows written stay, and the polling goes on.
void TestChartWindow::writeFailureStopsTheRecordingNotThePolling()
{
    Chart c;
    c.window.show();
    const QString path = c.dir.filePath("запись.csv");
    QVERIFY(c.record(path));
    c.cycles(3);
    const int rows = c.window.recordedRows();
    QVERIFY(rows >= 2);
    const qint64 size = QFileInfo(path).size();

    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tight = old;
    tight.rlim_cur = static_cast<rlim_t>(size + 5);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
    c.cycles(2);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!c.window.recording());
    QCOMPARE(c.window.recordedRows(), 0);
    QTRY_COMPARE(c.shown.size(), 1);
    QVERIFY2(c.shown[0].startsWith("Запись в файл «" + path + "» остановлена: "),
             qPrintable(c.shown[0]));
    QVERIFY(c.shown[0].endsWith(QString("Записано строк: %1, они сохранены в файле.").arg(rows)));
    QCOMPARE(Lines(path).size(), rows + 1);
    QCOMPARE(QFileInfo(path).size(), size);

    const int sent = c.port.written.size();
    c.cycles(1);
    QVERIFY(c.port.written.size() > sent);
    QVERIFY(c.button("RecordBtn")->isEnabled());
}

QTEST_MAIN(TestChartWindow)
#include "tst_chartwindow.moc"

// The traffic window, the chart and the recording with the real main window against the
// virtual transmitter.
#include "app/TForm1.h"
#include "support/SimBench.h"
#include "support/SimProcess.h"
#include "ui/ChartWindow.h"
#include "ui/Messages.h"
#include "ui/TMessageForm.h"
#include "ui/TrafficWindow.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace lumo;
using namespace lumo::test;

namespace {

constexpr int Wait = 5000;
const QString Slot4Request = ":FF0300210001DC";

// Waits until the window is shown and painted, as the operator sees it before the next click: its
// first paint is then no work for the identification's short waits.
void Shown(QWidget* window)
{
    if (!QTest::qWaitForWindowExposed(window))
        qFatal("%s was not shown", qPrintable(window->windowTitle()));
    QCoreApplication::processEvents();
}

// The main window with "Period" 0, and a transmitter holding fixed values: reading 1234 with two
// decimal places, DAC code 32768 (12 mA), points 4 and 100 (40 and 1000 tenths), mode "4-20".
struct Window {
    QTemporaryDir dir;
    TForm1 form;
    SimProcess sim;
    QString simLog = dir.filePath("sim.log");
    QStringList shown;
    MessageBoxHook previous;

    Window()
    {
        QFile ini(dir.filePath("lumo.INI"));
        if (!ini.open(QIODevice::WriteOnly) || ini.write("[ADC]\r\nPeriod=0\r\n") < 0)
            qFatal("no settings file");
        ini.close();
        form.setSettingsFilePath(ini.fileName());
        previous = setMessageBoxHook([this](QMessageBox& box) { shown << box.text(); });
        if (!sim.start({"--log", simLog}))
            qFatal("%s", qPrintable(sim.errorText()));
        for (const char* c : {"wave off", "set 0x0000 1234", "set 0x0135 32768", "set 0x0134 40",
                              "set 0x0133 1000", "set 0x0021 2"})
            if (!sim.command(c))
                qFatal("lumo-sim: %s failed", c);
        form.show();
        form.FormActivate();
        form.findChild<QComboBox*>("ComboBox1")->setEditText(sim.ptyPath());
        Shown(&form);
    }
    ~Window() { setMessageBoxHook(previous); }

    void clickIn(QWidget* window, const char* name)
    {
        QTest::mouseClick(window->findChild<QPushButton*>(name), Qt::LeftButton);
    }
    bool connect()
    {
        clickIn(&form, "ConnectBtn");
        return form.ComPort1.connected() && form.indicator() == IndicatorGreen;
    }
    QStringList requests() const { return ReceivedRequests(simLog); }
    int slot4Requests() const { return int(requests().count(Slot4Request)); }
    TrafficWindow& traffic()
    {
        form.N8Click();
        Shown(form.trafficWindow());
        return *form.trafficWindow();
    }
    ChartWindow& chart()
    {
        form.N9Click();
        return *form.chartWindow();
    }
    bool startRecording(const QString& path)
    {
        chart().setFileChooser([path] { return path; });
        clickIn(&chart(), "RecordBtn");
        return chart().recording();
    }
};

// RFC 4180 records, read independently of the writer under test.
QList<QStringList> ParseCsv(const QByteArray& bytes, QChar separator)
{
    const QString text = QString::fromUtf8(bytes);
    QList<QStringList> records;
    QStringList fields;
    QString field;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (quoted) {
            if (ch == '"' && i + 1 < text.size() && text[i + 1] == '"')
                field += text[++i];
            else if (ch == '"')
                quoted = false;
            else
                field += ch;
        } else if (ch == '"') {
            quoted = true;
        } else if (ch == separator) {
            fields << field;
            field.clear();
        } else if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            fields << field;
            records << fields;
            fields.clear();
            field.clear();
            ++i;
        } else {
            field += ch;
        }
    }
    if (!field.isEmpty() || !fields.isEmpty())
        records << (fields << field);
    return records;
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestTraffic : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { QLocale::setDefault(QLocale::c()); }
    void trafficListsConnectAndPollInOrder();
    void recordingAtPeriodZeroMatchesTheTransmitter();
    void lineUnpluggedDuringRecording();
    void recordingToAFullDiskStopsPollingGoesOn();
    void refusedRepliesListedOnceNotPlotted();
    void searchWhileConnectedNamesEachPortClosed();
};

void TestTraffic::trafficListsConnectAndPollInOrder()
{
    Window w;
    TrafficWindow& traffic = w.traffic();
    QVERIFY(w.connect());
    QTRY_VERIFY_WITH_TIMEOUT(w.slot4Requests() >= 3, Wait);
    w.clickIn(&w.form, "ConnectBtn"); // disconnect: nothing more goes out
    QTest::qWait(3 * TrafficWindow::RefreshMs);

    QStringList sent, meanings;
    QString previous;
    for (int i = 0; i < traffic.model().rowCount(); ++i) {
        const TrafficEvent& e = traffic.model().event(i);
        const QString meaning = TrafficMeaning(e);
        meanings << meaning;
        if (e.kind == TrafficEvent::Kind::Sent) {
            sent << TrafficFrameText(e.frame, false);
        } else if (e.kind == TrafficEvent::Kind::Received) {
            // Every reply is accepted and follows the request it answers.
            QVERIFY2(e.verdict == ReplyVerdict::Accepted, qPrintable(TrafficLine(e)));
            QVERIFY2(previous.startsWith("чтение"), qPrintable(previous + " / " + TrafficLine(e)));
        }
        previous = meaning;
    }
    // The frames in the order the transmitter received them, none missing, none added.
    QCOMPARE(sent, w.requests());

    QVERIFY(meanings.first().startsWith("порт " + w.sim.ptyPath() + " открыт"));
    QCOMPARE(meanings.last(), "порт " + w.sim.ptyPath() + " закрыт");
    const QStringList reads = meanings.filter("чтение");
    QStringList expected = {"чтение 0x0710 (идентификация) ×1"};
    for (int r = 0x200; r <= 0x20C; r += 2) // six names and the closing pair
        expected << QString("чтение 0x%1 (имена режимов) ×2")
                        .arg(QString::number(r, 16).toUpper().rightJustified(4, '0'));
    expected << "чтение 0x0130 (режим входа) ×1";
    // The first cycle after connecting starts at slot 1.
    for (int cycle = 0; cycle < 2; ++cycle) {
        if (cycle > 0)
            expected << "чтение 0x0000 (на входе) ×1";
        expected << "чтение 0x0135 (ток выхода) ×1"
                 << "чтение 0x0134 (точка 4 мА) ×1"
                 << "чтение 0x0133 (точка 20 мА) ×1"
                 << "чтение 0x0021 (позиция запятой) ×1";
    }
    QCOMPARE(reads.mid(0, expected.size()), expected);
    QVERIFY(w.shown.isEmpty());
}

void TestTraffic::recordingAtPeriodZeroMatchesTheTransmitter()
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    Window w;
    QVERIFY(w.connect());
    QTRY_VERIFY_WITH_TIMEOUT(w.slot4Requests() >= 2, Wait);

    const QString path = w.dir.filePath("запись.csv");
    const int before = w.slot4Requests();
    QVERIFY(w.startRecording(path));
    QTest::qWait(10000);
    w.clickIn(&w.chart(), "StopBtn");
    const int cycles = w.slot4Requests() - before;
    QVERIFY(!w.chart().recording());

    const QByteArray bytes = ReadFile(path);
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QList<QStringList> records = ParseCsv(bytes.mid(3), ';');
    QCOMPARE(records.first(),
             QStringList({"Дата и время", "Время, с", "На входе", "Код входа", "Код ЦАП",
                          "На выходе, мА", "4 мА", "20 мА", "Позиция запятой", "Режим входа"}));
    const QList<QStringList> rows = records.mid(1);
    // One row per completed cycle (at "Period" 0 twenty a second on an idle machine). The cycle
    // under way when the recording started and the one under way when it stopped are counted
    // by the transmitter but give no row.
    QVERIFY2(cycles >= 10, qPrintable(QString::number(cycles)));
    QVERIFY2(rows.size() <= cycles && rows.size() >= cycles - 2,
             qPrintable(QString("%1 rows, %2 cycles").arg(rows.size()).arg(cycles)));

    QDateTime lastTime;
    double lastSeconds = -1;
    for (const QStringList& row : rows) {
        QCOMPARE(row.mid(2),
                 QStringList({"12,34", "1234", "32768", "12", "4", "100", "2", "4-20"}));
        const QDateTime time = QDateTime::fromString(row[0], Qt::ISODateWithMs);
        QVERIFY2(time.isValid(), qPrintable(row[0]));
        QVERIFY(!lastTime.isValid() || time >= lastTime);
        lastTime = time;
        bool ok = false;
        const double seconds = QLocale().toDouble(row[1], &ok);
        QVERIFY2(ok && seconds >= lastSeconds, qPrintable(row[1]));
        lastSeconds = seconds;
    }
    QVERIFY2(lastSeconds > 9.0 && lastSeconds < 11.0, qPrintable(QString::number(lastSeconds)));
    QVERIFY(w.shown.isEmpty());
}

void TestTraffic::lineUnpluggedDuringRecording()
{
    Window w;
    w.traffic();
    QVERIFY(w.connect());
    const QString path = w.dir.filePath("запись.csv");
    QVERIFY(w.startRecording(path));
    QTRY_VERIFY_WITH_TIMEOUT(w.chart().recordedRows() >= 3, Wait);
    QVERIFY(w.sim.command("unplug"));
    QTRY_VERIFY_WITH_TIMEOUT(!w.form.ComPort1.connected(), Wait);
    const int rowsAtLoss = w.chart().recordedRows();
    // The poll cycle stops with the line: nothing is "sent" into the closed port, and no row is
    // made of time-outs (a whole cycle of them took two and a half seconds).
    QTest::qWait(3000);
    QCOMPARE(w.chart().recordedRows(), rowsAtLoss);
    w.clickIn(&w.chart(), "StopBtn");

    const QList<QStringList> rows = ParseCsv(ReadFile(path).mid(3), ',').mid(1);
    QCOMPARE(rows.size(), rowsAtLoss);
    for (const QStringList& row : rows)
        QCOMPARE(row.mid(2),
                 QStringList({"12.34", "1234", "32768", "12", "4", "100", "2", "4-20"}));

    QTest::qWait(2 * TrafficWindow::RefreshMs);
    const QStringList lines = w.form.trafficWindow()->model().lines();
    QCOMPARE(lines.filter("потеряна, порт закрыт").size(), 1);
    // After the loss nothing more is sent, and nothing times out.
    int lost = 0;
    while (!lines[lost].contains("потеряна, порт закрыт"))
        ++lost;
    for (const QString& line : lines.mid(lost + 1))
        QVERIFY2(!line.contains("→") && !line.contains("тайм-аут"), qPrintable(line));
}

void TestTraffic::recordingToAFullDiskStopsPollingGoesOn()
{
    Window w;
    QVERIFY(w.connect());
    QVERIFY(!w.startRecording("/dev/full"));
    QCOMPARE(w.shown.size(), 1);
    QVERIFY2(w.shown[0].startsWith("Не удалось начать запись в файл «/dev/full»:"),
             qPrintable(w.shown[0]));
    QCOMPARE(w.chart().findChild<QLabel*>("sLabel5")->text(), QString("Запись не идёт"));
    const int before = w.slot4Requests();
    QTRY_VERIFY_WITH_TIMEOUT(w.slot4Requests() >= before + 3, Wait);
    QCOMPARE(w.form.indicator(), IndicatorGreen);
}

void TestTraffic::refusedRepliesListedOnceNotPlotted()
{
    Window w;
    QVERIFY(w.connect());
    w.traffic();
    ChartWindow& chart = w.chart();
    QVERIFY(w.sim.command("exception 2"));
    QTest::qWait(2 * TrafficWindow::RefreshMs);
    w.form.trafficWindow()->model().clear();
    const size_t points = chart.data().size();
    // The cycle under way, then a whole cycle of refused replies, each waiting out its time-out.
    QTRY_VERIFY_WITH_TIMEOUT(chart.data().size() >= points + 2, 6 * Wait);
    w.clickIn(&w.form, "ConnectBtn");
    QTest::qWait(2 * TrafficWindow::RefreshMs);

    const QStringList lines = w.form.trafficWindow()->model().lines();
    const int refused = int(lines.filter("отброшен: функция 0x83 (исключение 02)").size());
    const int sent = int(lines.filter("→").size());
    QVERIFY(sent >= 5);
    // Each refused reply once; the request it came for times out.
    QVERIFY2(qAbs(refused - sent) <= 1, qPrintable(QString("%1 %2").arg(refused).arg(sent)));
    QVERIFY(lines.filter("тайм-аут: слот").size() >= sent - 1);
    // The whole cycle of them gave the chart no point and no figure.
    const ChartData& data = chart.data();
    for (auto series : {ChartData::Series::Reading, ChartData::Series::Current})
        QVERIFY(data.runs(series, data.lastMs(), data.lastMs() + 1, 1).isEmpty());
    QCOMPARE(chart.findChild<QLabel*>("InputValueText")->text(), QString("—"));
    QCOMPARE(chart.findChild<QLabel*>("OutputValueText")->text(), QString("—"));
}

// "Найти" while connected closes the connected port to try the first candidate, and later the
// candidate for the next: each close names the port that was open, not the one tried next.
void TestTraffic::searchWhileConnectedNamesEachPortClosed()
{
    Window w;
    SimProcess silent;
    QVERIFY2(silent.start({"--silent"}), qPrintable(silent.errorText()));
    w.form.MessageForm = new TMessageForm(&w.form);
    // Names that put the silent line first in the list, whatever the terminals' numbers.
    const QString a = w.dir.filePath("1-device"), b = w.dir.filePath("0-silent");
    QVERIFY(QFile::link(w.sim.ptyPath(), a) && QFile::link(silent.ptyPath(), b));
    w.form.ComPort1.setPortListSource([&] { return QStringList{b, a}; });
    w.form.findChild<QComboBox*>("ComboBox1")->setEditText(a);
    TrafficWindow& traffic = w.traffic();
    QVERIFY(w.connect());
    w.clickIn(&w.form, "btnFind");
    QTRY_VERIFY_WITH_TIMEOUT(w.form.indicator() == IndicatorGreen, Wait);
    QTest::qWait(2 * TrafficWindow::RefreshMs);

    QStringList portLines;
    QString open;
    for (int i = 0; i < traffic.model().rowCount(); ++i) {
        const TrafficEvent& e = traffic.model().event(i);
        if (e.kind == TrafficEvent::Kind::PortOpened)
            open = e.port;
        if (e.kind == TrafficEvent::Kind::PortClosed || e.kind == TrafficEvent::Kind::PortOpened)
            portLines << TrafficMeaning(e);
        if (e.kind == TrafficEvent::Kind::PortClosed)
            QVERIFY2(e.port == open, qPrintable(portLines.join("\n")));
    }
    QCOMPARE(portLines.mid(0, 5),
             QStringList({"порт " + a + " открыт, 115200 бод", "порт " + a + " закрыт",
                          "порт " + b + " открыт, 115200 бод", "порт " + b + " закрыт",
                          "порт " + a + " открыт, 9600 бод"}));
}

QTEST_MAIN(TestTraffic)
#include "tst_traffic.moc"

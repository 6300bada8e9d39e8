// The main window against the virtual transmitter: what the operator sees and does.
#include "app/TForm1.h"
#include "support/SimBench.h"
#include "support/SimProcess.h"
#include "ui/Messages.h"
#include "ui/TMessageForm.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace lumo;
using namespace lumo::test;

namespace {

constexpr int Wait = 5000;

struct Window {
    QTemporaryDir dir;
    TForm1 form;
    std::vector<std::unique_ptr<SimProcess>> sims;
    QStringList ports;
    QStringList shown;
    MessageBoxHook previous;

    Window()
    {
        form.setSettingsFilePath(dir.filePath("lumo.INI"));
        form.ComPort1.setPortListSource([this] { return ports; });
        form.MessageForm = new TMessageForm(&form);
        previous = setMessageBoxHook([this](QMessageBox& box) { shown << box.text(); });
        form.show();
        form.FormActivate();
    }
    ~Window() { setMessageBoxHook(previous); }
    // A transmitter whose log is sim<n>.log, n counting from 0.
    SimProcess& add(const QStringList& args = {})
    {
        const QString log = dir.filePath(QString("sim%1.log").arg(sims.size()));
        sims.push_back(std::make_unique<SimProcess>());
        if (!sims.back()->start(QStringList(args) << "--log" << log))
            qFatal("%s", qPrintable(sims.back()->errorText()));
        ports << sims.back()->ptyPath();
        return *sims.back();
    }
    template <class T> T* get(const char* name) { return form.findChild<T*>(name); }
    QString shownText(const char* name)
    {
        if (auto* l = get<QLabel>(name))
            return l->text();
        return get<QLineEdit>(name)->text();
    }
    // The requests transmitter n received.
    QStringList requests(int n) const
    {
        return ReceivedRequests(dir.filePath(QString("sim%1.log").arg(n)));
    }
    void click(const char* name) { QTest::mouseClick(get<QPushButton>(name), Qt::LeftButton); }
    // Clicks the button once, from inside the first wait in which `ready` holds: looked at every
    // millisecond, and after each received chunk has been handled (a reply has just ended its
    // wait then, and the next request is not out yet).
    void clickWhen(const QString& name, std::function<bool()> ready)
    {
        auto* poll = new QTimer(&form);
        const auto check = [=] {
            if (!poll->isActive() || !ready())
                return;
            poll->stop();
            poll->deleteLater();
            click(qPrintable(name));
        };
        QObject::connect(poll, &QTimer::timeout, &form, check);
        QObject::connect(&form.ComPort1, &ComPort::received, poll, check);
        poll->start(1);
    }
    bool linked() { return form.ComPort1.connected() && form.indicator() == IndicatorGreen; }
    void later(int ms, std::function<void()> f) { QTimer::singleShot(ms, &form, std::move(f)); }
};

} // namespace

class TestWindow : public QObject {
    Q_OBJECT
private slots:
    void connectShowsLiveValues();
    void outputCurrentInTheSystemsSeparator_data();
    void outputCurrentInTheSystemsSeparator();
    void searchThatConnectsKeepsPolling();
    void buttonsAndClosingDuringConnect();
    void buttonsAndClosingDuringSearch();
    void closingDuringResetWait();
    void noClickLocksTheLink_data();
    void noClickLocksTheLink();
    void searchWhileConnectedThatConnectsNothingShowsRed_data();
    void searchWhileConnectedThatConnectsNothingShowsRed();
    void lineLostWhileConnectingFailsTheConnect_data();
    void lineLostWhileConnectingFailsTheConnect();
};

void TestWindow::connectShowsLiveValues()
{
    Window w;
    SimProcess& sim = w.add();
    w.get<QComboBox>("ComboBox1")->setEditText(sim.ptyPath());
    w.click("ConnectBtn");
    QCOMPARE(w.form.indicator(), IndicatorGreen);
    QCOMPARE(w.get<QComboBox>("InputModeCB")->count(), 6);
    QTRY_COMPARE_WITH_TIMEOUT(w.shownText("DACmaxEdit"), QString("100"), Wait);
    QTRY_VERIFY_WITH_TIMEOUT(w.shownText("ADC_Text").contains(','), Wait);
    // The reading moves: the display follows it.
    const QString first = w.shownText("ADC_Text");
    QTRY_VERIFY_WITH_TIMEOUT(w.shownText("ADC_Text") != first, Wait);
    w.click("ConnectBtn");
    QCOMPARE(w.form.indicator(), IndicatorRed);
    QVERIFY(!w.form.ComPort1.connected());
}

void TestWindow::outputCurrentInTheSystemsSeparator_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("shown");
    // A comma cuts the current after four decimals; any other separator shows all of them.
    QTest::newRow("point") << QLocale(QLocale::English, QLocale::UnitedStates) << "4.000244140625";
    QTest::newRow("comma") << QLocale(QLocale::Russian, QLocale::Russia) << "4,0002";
}

void TestWindow::outputCurrentInTheSystemsSeparator()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, shown);
    const QLocale system;
    QLocale::setDefault(locale);
    auto restore = qScopeGuard([&] { QLocale::setDefault(system); });
    Window w;
    SimProcess& sim = w.add();
    QVERIFY(sim.command("set 309 1"));
    w.get<QComboBox>("ComboBox1")->setEditText(sim.ptyPath());
    w.click("ConnectBtn");
    QTRY_COMPARE_WITH_TIMEOUT(w.shownText("ResultText"), shown, Wait);
}

void TestWindow::searchThatConnectsKeepsPolling()
{
    Window w;
    w.add({"--silent"});
    SimProcess& device = w.add();
    w.click("btnFind");
    QVERIFY(w.form.ComPort1.connected());
    QCOMPARE(w.form.indicator(), IndicatorGreen);
    QCOMPARE(w.get<QComboBox>("ComboBox1")->currentText(), device.ptyPath());
    QVERIFY(!w.form.MessageForm->isVisible());
    QCOMPARE(w.form.MessageForm->windowTitle(), QString("Поиск устройства"));
    QTRY_VERIFY_WITH_TIMEOUT(w.shownText("ADC_Text").contains(','), Wait);
    const QString first = w.shownText("ADC_Text");
    QTRY_VERIFY_WITH_TIMEOUT(w.shownText("ADC_Text") != first, Wait);
    QCOMPARE(w.form.indicator(), IndicatorGreen);
}

void TestWindow::buttonsAndClosingDuringConnect()
{
    Window w;
    SimProcess& sim = w.add({"--silent"});
    w.get<QComboBox>("ComboBox1")->setEditText(sim.ptyPath());
    QSignalSpy closed(&w.form, &TForm1::closed);
    w.later(60, [&] {
        w.click("ConnectBtn"); // ignored while the connect runs
        w.click("btnFind");    // so is a search
        w.click("Button4");
        QVERIFY(w.form.ComPort1.connected());
    });
    w.later(150, [&] { w.form.close(); });
    QElapsedTimer t;
    t.start();
    w.click("ConnectBtn");
    QVERIFY(t.elapsed() < 2000);
    QCOMPARE(closed.count(), 1);
    QVERIFY(!w.form.isVisible());
}

void TestWindow::buttonsAndClosingDuringSearch()
{
    Window w;
    for (int i = 0; i < 5; ++i)
        w.add({"--silent"});
    QSignalSpy closed(&w.form, &TForm1::closed);
    w.later(100, [&] {
        w.click("btnFind");
        w.click("ConnectBtn");
        w.click("sBitBtn2"); // refused while the search runs
    });
    w.later(300, [&] { w.form.close(); });
    QElapsedTimer t;
    t.start();
    w.click("btnFind");
    QVERIFY(t.elapsed() < 3000);
    QCOMPARE(closed.count(), 1);
}

void TestWindow::closingDuringResetWait()
{
    Window w;
    QSignalSpy closed(&w.form, &TForm1::closed);
    w.later(100, [&] { w.form.close(); });
    w.click("sBitBtn2"); // not connected: the reset waits until the window closes
    QCOMPARE(closed.count(), 1);
    QCOMPARE(w.form.st.Slots[0].WriteRegister, 0xFF05);
}

void TestWindow::noClickLocksTheLink_data()
{
    // The second click comes inside the first's wait: once a connect or a search runs (busy),
    // between a reply and its next request, so that the click takes no reply's time; or else once
    // a reset waits for its write.
    QTest::addColumn<bool>("connected"); // before the first click
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<int>("resets"); // reset writes on the line
    const QStringList resetTwice{"sBitBtn2", "sBitBtn2"};
    QTest::newRow("reset during a connect")
        << false << QStringList{"ConnectBtn", "sBitBtn2"} << true << 0;
    QTest::newRow("reset during a search")
        << false << QStringList{"btnFind", "sBitBtn2"} << true << 0;
    QTest::newRow("reset double-clicked") << true << resetTwice << true << 1;
    QTest::newRow("reset during a reset's wait") << true << resetTwice << false << 1;
    QTest::newRow("search while an unconnected reset waits")
        << false << QStringList{"sBitBtn2", "btnFind"} << false << 1;
}

// Whatever the operator clicks while the link waits, the first click's command ends, the device
// is polled, and "Подключиться" and "Найти" work afterwards.
void TestWindow::noClickLocksTheLink()
{
    QFETCH(bool, connected);
    QFETCH(QStringList, clicks);
    QFETCH(bool, busy);
    QFETCH(int, resets);
    Window w;
    SimProcess& sim = w.add();
    w.get<QComboBox>("ComboBox1")->setEditText(sim.ptyPath());
    if (connected) {
        w.click("ConnectBtn");
        QVERIFY(w.linked());
    }
    const PollState& st = w.form.st;
    w.clickWhen(clicks[1], [&] {
        return busy ? st.LinkBusy && !st.AwaitingReply : st.Slots[0].WritePending != 0;
    });
    QTimer watchdog; // a locked link never returns from the click: closing ends every wait
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &w.form, [&] { w.form.close(); });
    watchdog.start(20000);
    w.click(qPrintable(clicks[0]));
    watchdog.stop();

    QVERIFY2(w.form.isVisible(), "the command never ended");
    QVERIFY(!st.LinkBusy);
    QVERIFY(!w.form.MessageForm->isVisible());
    QVERIFY(w.linked());
    QVERIFY(w.form.Timer1.enabled());
    QCOMPARE(st.Slots[0].WritePending, 0);
    const QStringList line = w.requests(0);
    QCOMPARE(std::count_if(line.begin(), line.end(),
                           [](const QString& r) { return r.mid(3, 10) == "06FF050001"; }),
             resets); // at any address: after a search slot 0 asks address 255 again
    const int asked = w.requests(0).size();
    QTRY_VERIFY_WITH_TIMEOUT(w.requests(0).size() > asked + 4, Wait);

    w.click("ConnectBtn");
    QVERIFY(!w.form.ComPort1.connected());
    QCOMPARE(w.form.indicator(), IndicatorRed);
    w.click("ConnectBtn");
    QVERIFY(w.linked());
    w.click("btnFind");
    QVERIFY(w.linked());
}

void TestWindow::searchWhileConnectedThatConnectsNothingShowsRed_data()
{
    QTest::addColumn<QStringList>("found");
    QTest::newRow("nothing answers") << QStringList{"--silent"};
    QTest::newRow("a device of another kind") << QStringList{"--kind", "ZAT10"};
}

void TestWindow::searchWhileConnectedThatConnectsNothingShowsRed()
{
    QFETCH(QStringList, found);
    Window w;
    SimProcess& device = w.add();
    w.get<QComboBox>("ComboBox1")->setEditText(device.ptyPath());
    w.click("ConnectBtn");
    QVERIFY(w.linked());
    w.ports.clear(); // the device's line is gone from the system's list
    w.add(found);
    w.click("btnFind");
    QVERIFY(!w.form.ComPort1.connected());
    QCOMPARE(w.form.indicator(), IndicatorRed);
}

void TestWindow::lineLostWhileConnectingFailsTheConnect_data()
{
    // The line goes during the wait for a register the transmitter refuses: a wait of 50 ms.
    QTest::addColumn<bool>("names"); // lost while the names are read, else while the mode is read
    QTest::addColumn<QString>("refused");
    QTest::newRow("while the mode names are read") << true << "0x202";
    QTest::newRow("while the input mode is read") << false << "0x130";
}

void TestWindow::lineLostWhileConnectingFailsTheConnect()
{
    QFETCH(bool, names);
    QFETCH(QString, refused);
    Window w;
    SimProcess& sim = w.add();
    QVERIFY(sim.command("drop " + refused));
    w.get<QComboBox>("ComboBox1")->setEditText(sim.ptyPath());
    const PollState& st = w.form.st;
    auto* unplug = new QTimer(&w.form);
    QObject::connect(unplug, &QTimer::timeout, &w.form, [&, unplug] {
        // The identification runs with ExchangeActive set; the names are read in pairs, the mode
        // alone.
        const bool reading = st.LinkBusy && !st.ExchangeActive;
        if (reading && bool(st.Slots[0].PairValues) == names) {
            unplug->stop();
            QVERIFY(sim.command("unplug"));
        }
    });
    unplug->start(1);
    w.click("ConnectBtn");
    QVERIFY(!unplug->isActive()); // the line went while connecting
    QVERIFY(!w.form.ComPort1.connected());
    QCOMPARE(w.form.indicator(), IndicatorRed);
    QVERIFY(!w.form.Timer1.enabled());
    QVERIFY(!st.PollCycleActive && !st.AwaitingReply);
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"

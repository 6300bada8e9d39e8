// The main window against the virtual transmitter: what the operator sees and does.
#include "app/TForm1.h"
#include "poll/Observer.h"
#include "support/SimBench.h"
#include "support/SimProcess.h"
#include "ui/Messages.h"
#include "ui/TMessageForm.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QWheelEvent>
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
    void everyConnectShowsTheDevicesModes_data();
    void everyConnectShowsTheDevicesModes();
    void wheelOverUnfocusedControlsWritesNothing();
    void tabToApplyWritesTheTypedPoint_data();
    void tabToApplyWritesTheTypedPoint();
    void lostLineShowsRedThroughFailedConnects();
    void tabOverApplyLeavesTheFieldToTheDevice_data();
    void tabOverApplyLeavesTheFieldToTheDevice();
    void searchStopsThePollCycleWhileItRuns();
    void searchGoesOnPastAnotherKind();
    void afterSearchBothPointsFollowTheDevice();
    void typedPointKeptWhileAnotherWindowComesUp();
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
    QTRY_VERIFY_WITH_TIMEOUT(w.shownText("ADC_Text").contains(QLocale().decimalPoint()), Wait);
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
    // Four decimals, cut, whatever the separator; the input reading beside it uses the same one.
    QTest::newRow("point") << QLocale(QLocale::English, QLocale::UnitedStates) << "4.0002";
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
    QTRY_VERIFY_WITH_TIMEOUT(w.shownText("ADC_Text").contains(locale.decimalPoint()), Wait);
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
    QTRY_VERIFY_WITH_TIMEOUT(w.shownText("ADC_Text").contains(QLocale().decimalPoint()), Wait);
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
    // The device's line is gone: from the system's list, and from the box, which the search
    // would try first.
    w.ports.clear();
    w.get<QComboBox>("ComboBox1")->setEditText("/dev/lumo-gone");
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
        // The request on the line tells which read the connect is at.
        const uint16_t reg = st.Line.request().reg;
        const bool reading = st.LinkBusy && st.Line.onLine() && st.Line.request().valid;
        if (reading && (names ? reg >= 0x0200 : reg == 0x0130)) {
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

namespace {

// A window whose painting takes longer than a reply's time-out, repainted after every reply the
// tool accepts, inside the reply handler's message processing, as a chart window is when a click
// raises the main window.
class SlowWindow : public QWidget, public Observer {
public:
    using QWidget::QWidget;
    void frameReceived(const ReceivedFrame&) override
    {
        QMetaObject::invokeMethod(this, [this] { repaint(); }, Qt::QueuedConnection);
    }

protected:
    void paintEvent(QPaintEvent*) override { QThread::msleep(70); }
};

} // namespace

void TestWindow::everyConnectShowsTheDevicesModes_data()
{
    QTest::addColumn<QString>("names"); // as the transmitter is told them, "" for its own
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<int>("connects");
    QTest::addColumn<bool>("slowWindow");
    const QStringList own{"4-20", "0-20", "0-5", "0-10", "P100", "TCK"};
    QTest::newRow("a device that answers at once") << "" << own << 20 << false;
    QTest::newRow("another window slow to repaint") << "" << own << 4 << true;
    QTest::newRow("a blank and an empty name")
        << "4-20,P 10,,0-5" << QStringList{"4-20", "P 10", "", "0-5"} << 4 << false;
}

// After each connect the list holds the device's names at the device's indexes, with the
// device's mode selected, and the indicator is green. A wait ends with its reply, not with the
// time-out tick after it: most requests of a connect to a device that answers at once see no tick.
void TestWindow::everyConnectShowsTheDevicesModes()
{
    QFETCH(QString, names);
    QFETCH(QStringList, shown);
    QFETCH(int, connects);
    QFETCH(bool, slowWindow);
    Window w;
    SimProcess& sim = w.add();
    if (!names.isEmpty())
        QVERIFY(sim.command("names " + names));
    std::unique_ptr<SlowWindow> slow;
    if (slowWindow) {
        slow = std::make_unique<SlowWindow>();
        slow->resize(200, 100);
        slow->show();
        w.form.observers().add(slow.get());
    }
    w.get<QComboBox>("ComboBox1")->setEditText(sim.ptyPath());
    auto* modes = w.get<QComboBox>("InputModeCB");
    QSignalSpy ticks(&w.form.DetectTimer, &Timer::tick);
    const qsizetype sentBefore = w.requests(0).size();
    for (int i = 0; i < connects; ++i) {
        const int mode = (i + 1) % shown.size();
        QVERIFY(sim.command(QString("set 0x130 %1").arg(mode)));
        w.click("ConnectBtn");
        QVERIFY2(w.linked(), qPrintable(QString("connect %1").arg(i + 1)));
        QStringList items;
        for (int k = 0; k < modes->count(); ++k)
            items << modes->itemText(k);
        QCOMPARE(items, shown);
        QCOMPARE(modes->currentIndex(), mode);
        w.click("ConnectBtn");
    }
    if (slow)
        w.form.observers().remove(slow.get());
    else
        QVERIFY2(ticks.count() <= 2, qPrintable(QString("%1 time-out ticks in %2 requests")
                                                   .arg(ticks.count())
                                                   .arg(w.requests(0).size() - sentBefore)));
}

// A wheel turned over the mode list or the decimal point while another control has the focus
// reconfigures nothing; once the operator has given the list the focus, the wheel picks a mode.
void TestWindow::wheelOverUnfocusedControlsWritesNothing()
{
    Window w;
    SimProcess& sim = w.add();
    w.get<QComboBox>("ComboBox1")->setEditText(sim.ptyPath());
    w.click("ConnectBtn");
    QVERIFY(w.linked());
    QApplication::setActiveWindow(&w.form);
    auto* modes = w.get<QComboBox>("InputModeCB");
    auto* point = w.get<QWidget>("PointPosEdit");
    QTRY_COMPARE_WITH_TIMEOUT(point->property("text").toString(), QString("1"), Wait);
    const auto wheel = [](QWidget* target) {
        const QPoint at = target->rect().center();
        QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &e);
    };
    w.get<QPushButton>("ConnectBtn")->setFocus();
    const int before = modes->currentIndex();
    const int asked = w.requests(0).size();
    for (QWidget* target : {static_cast<QWidget*>(modes), point, point->focusProxy()})
        if (target)
            wheel(target);
    QTRY_VERIFY_WITH_TIMEOUT(w.requests(0).size() > asked + 12, Wait); // two cycles and more
    for (const QString& r : w.requests(0))
        QVERIFY2(r.mid(3, 2) != "06", qPrintable("written: " + r));
    QCOMPARE(modes->currentIndex(), before);
    QCOMPARE(point->property("text").toString(), QString("1"));

    modes->setFocus();
    QVERIFY(modes->hasFocus());
    wheel(modes);
    QCOMPARE(modes->currentIndex(), before + 1);
    QTRY_COMPARE_WITH_TIMEOUT(sim.query("get 0x130"), QString::number(before + 1), Wait);
}

void TestWindow::tabToApplyWritesTheTypedPoint_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("reg");
    QTest::newRow("4 мА") << "DACminEdit" << "0x134";
    QTest::newRow("20 мА") << "DACmaxEdit" << "0x133";
}

// Typed into a point's field, Tab to its "Применить" and Return: the point typed is written,
// however many poll cycles pass between the Tab and the Return.
void TestWindow::tabToApplyWritesTheTypedPoint()
{
    QFETCH(QString, field);
    QFETCH(QString, reg);
    Window w;
    SimProcess& sim = w.add();
    w.get<QComboBox>("ComboBox1")->setEditText(sim.ptyPath());
    w.click("ConnectBtn");
    QVERIFY(w.linked());
    QApplication::setActiveWindow(&w.form);
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    auto* edit = w.form.findChild<QLineEdit*>(field);
    QTRY_VERIFY_WITH_TIMEOUT(!edit->text().isEmpty(), Wait);
    QTest::mouseClick(edit, Qt::LeftButton);
    QVERIFY(edit->hasFocus());
    edit->selectAll();
    QTest::keyClicks(edit, "62");
    QTest::keyClick(edit, Qt::Key_Tab);
    auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
    QVERIFY(focused);
    QCOMPARE(focused->text(), QString("Применить"));
    const int asked = w.requests(0).size();
    QTRY_VERIFY_WITH_TIMEOUT(w.requests(0).size() > asked + 12, Wait); // the fields are polled
    QCOMPARE(edit->text(), QString("62"));
    QTest::keyClick(focused, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(sim.query("get " + reg), QString("620"), Wait);
}

// A line lost while polled is red at once, and stays red while the operator tries to connect
// again to the missing port: answers from before the loss do not turn it green at a cycle start.
void TestWindow::lostLineShowsRedThroughFailedConnects()
{
    Window w;
    SimProcess& sim = w.add();
    // The port by a name of its own: once unplugged, the terminal's number may soon be another
    // process's, and the name must lead nowhere.
    const QString line = w.dir.filePath("line");
    QVERIFY(QFile::link(sim.ptyPath(), line));
    w.get<QComboBox>("ComboBox1")->setEditText(line);
    w.click("ConnectBtn");
    QVERIFY(w.linked());
    QTRY_VERIFY_WITH_TIMEOUT(!w.shownText("DACmaxEdit").isEmpty(), Wait); // every slot answered
    QVERIFY(sim.command("unplug"));
    QVERIFY(QFile::remove(line));
    QTRY_VERIFY_WITH_TIMEOUT(!w.form.ComPort1.connected(), Wait);
    QCOMPARE(w.form.indicator(), IndicatorRed);
    int green = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &w.form,
                     [&] { green += w.form.indicator() == IndicatorGreen; });
    watch.start(5);
    for (int i = 0; i < 4; ++i) {
        w.click("ConnectBtn"); // the port is gone: a message, nothing opened
        QVERIFY(!w.form.ComPort1.connected());
        QTest::qWait(900);
    }
    QCOMPARE(green, 0);
    QCOMPARE(w.shown.size(), 4);
}

void TestWindow::tabOverApplyLeavesTheFieldToTheDevice_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("reg");
    QTest::newRow("4 мА") << "DACminEdit" << "0x0134";
    QTest::newRow("20 мА") << "DACmaxEdit" << "0x0133";
}

// Tab onto "Применить" and on, without applying: the field follows the device again, as it does
// once left; and a reset gives a field frozen by a refused text back to the device.
void TestWindow::tabOverApplyLeavesTheFieldToTheDevice()
{
    QFETCH(QString, field);
    QFETCH(QString, reg);
    Window w;
    SimProcess& sim = w.add();
    w.get<QComboBox>("ComboBox1")->setEditText(sim.ptyPath());
    w.click("ConnectBtn");
    QVERIFY(w.linked());
    QApplication::setActiveWindow(&w.form);
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    auto* edit = w.form.findChild<QLineEdit*>(field);
    QTRY_VERIFY_WITH_TIMEOUT(!edit->text().isEmpty(), Wait);
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_Tab);
    QCOMPARE(qobject_cast<QPushButton*>(QApplication::focusWidget())->text(),
             QString("Применить"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(sim.command("set " + reg + " 125"));
    QTRY_COMPARE_WITH_TIMEOUT(edit->text(), QString("12"), Wait);

    // A refused text stays in the field, which is frozen; the reset gives it back to the device.
    QTest::mouseClick(edit, Qt::LeftButton);
    edit->selectAll();
    QTest::keyClicks(edit, "abc");
    QTest::keyClick(edit, Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(edit->text(), QString("abc"));
    w.form.findChild<QPushButton*>("sBitBtn2")->click(); // the focus stays on "Применить"
    QVERIFY(w.linked());
    QTRY_COMPARE_WITH_TIMEOUT(edit->text(), reg == "0x0133" ? QString("100") : QString("0"), Wait);
}

// While the search runs, the poll cycle is stopped: between the first and the last line it names,
// no poll timer runs and the transmitter connected before gets no poll request.
void TestWindow::searchStopsThePollCycleWhileItRuns()
{
    Window w;
    SimProcess& device = w.add();
    w.add({"--silent"});
    w.get<QComboBox>("ComboBox1")->setEditText(device.ptyPath());
    w.click("ConnectBtn");
    QVERIFY(w.linked());
    int polling = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &w.form, [&] {
        if (w.form.MessageForm->isVisible() && w.form.Timer1.enabled())
            ++polling;
    });
    watch.start(1);
    w.click("btnFind");
    watch.stop();
    QCOMPARE(polling, 0);
    QVERIFY(w.linked());
}

// A line where another kind answers at address 255 (and nothing at address 1) does not end the
// search: the line after it is probed, and its transmitter connected.
void TestWindow::searchGoesOnPastAnotherKind()
{
    Window w;
    SimProcess& other = w.add({"--kind", "ZAT10", "--address", "7"});
    SimProcess& device = w.add();
    // The order of the search: by name.
    const QString first = w.dir.filePath("a-other"), second = w.dir.filePath("b-device");
    QVERIFY(QFile::link(other.ptyPath(), first));
    QVERIFY(QFile::link(device.ptyPath(), second));
    w.ports = {second, first};
    w.click("btnFind");
    QVERIFY(w.linked());
    QCOMPARE(w.get<QComboBox>("ComboBox1")->currentText(), second);
    QVERIFY(w.requests(0).contains(":FF0300000001FD"));
    QVERIFY(w.requests(1).contains(":FF0300000001FD"));
}

// Points frozen while the operator was at them when the search began follow the device again
// once the search has connected.
void TestWindow::afterSearchBothPointsFollowTheDevice()
{
    Window w;
    SimProcess& device = w.add();
    w.form.st.DACminEditing = true;
    w.form.st.DACmaxEditing = true;
    w.form.btnFindClick();
    QVERIFY(w.linked());
    QVERIFY(device.command("set 0x0134 -50") && device.command("set 0x0133 2505"));
    QTRY_COMPARE_WITH_TIMEOUT(w.shownText("DACminEdit"), QString("-5"), Wait);
    QTRY_COMPARE_WITH_TIMEOUT(w.shownText("DACmaxEdit"), QString("250"), Wait);
}

// A point typed and not yet applied stays while another window comes up over the field (the
// traffic window, a pop-up menu), however many replies come meanwhile.
void TestWindow::typedPointKeptWhileAnotherWindowComesUp()
{
    Window w;
    SimProcess& sim = w.add();
    w.get<QComboBox>("ComboBox1")->setEditText(sim.ptyPath());
    w.click("ConnectBtn");
    QVERIFY(w.linked());
    QApplication::setActiveWindow(&w.form);
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    auto* edit = w.get<QLineEdit>("DACmaxEdit");
    QTRY_VERIFY_WITH_TIMEOUT(!edit->text().isEmpty(), Wait);
    QTest::mouseClick(edit, Qt::LeftButton);
    edit->selectAll();
    QTest::keyClicks(edit, "77");

    QMenu popup;
    popup.addAction("x");
    popup.popup(edit->mapToGlobal(QPoint(0, 0)));
    QTRY_VERIFY_WITH_TIMEOUT(popup.isVisible(), Wait);
    int asked = w.requests(0).size();
    QTRY_VERIFY_WITH_TIMEOUT(w.requests(0).size() > asked + 12, Wait); // slot 3 read meanwhile
    popup.close();
    QCOMPARE(edit->text(), QString("77"));

    w.form.N8Click(); // the traffic window, a window of its own, comes up and is active
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() != &w.form, Wait);
    asked = w.requests(0).size();
    QTRY_VERIFY_WITH_TIMEOUT(w.requests(0).size() > asked + 12, Wait);
    QCOMPARE(edit->text(), QString("77"));
    QApplication::setActiveWindow(&w.form);
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    QCOMPARE(QApplication::focusWidget(), edit);
    QCOMPARE(edit->text(), QString("77"));
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"

// An impatient operator on the real main window (real widgets, the real serial code) against
// lumo-sim on a pseudo-terminal. From a seed it takes random steps: the operator's clicks, keys
// and wheel turns, the other windows and skins, and on the transmitter's side a line unplugged,
// a silent or late device, exception replies, another kind, other mode names. After every step
// it checks what the operator sees against the transmitter's own state and log.
//
//   lumo-operator [--seed N] [--steps N] [--delay-ms N] [--minutes M] [--quiet]
//
// --minutes runs one seed after another (from --seed on, or a random one) until the time is up.
// A failure prints the seed and every step taken, so that `--seed N --steps K` replays it.
// The event loop is chosen as the program chooses it: Qt's own, or GLib's with QT_NO_GLIB set
// and empty.
#include "app/Application.h"
#include "app/TForm1.h"
#include "poll/Observer.h"
#include "support/SimBench.h"
#include "support/SimProcess.h"
#include "ui/ChartWindow.h"
#include "ui/Messages.h"
#include "ui/TMessageForm.h"
#include "ui/TrafficWindow.h"

#include <QAbstractEventDispatcher>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>

#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <random>

using namespace lumo;
using namespace lumo::test;

namespace {

// How long a device that stopped answering may still be shown green: a poll cycle of five slots,
// each timing out after 490 ms, and the pause between cycles ("Period", 500 ms).
constexpr qint64 RedWithinMs = 5 * 490 + 500 + 1000;
// The longest the window may leave its events unhandled.
constexpr qint64 MaxStallMs = 1000;
// The longest one operator action may take (a connect to a silent device: nine 50 ms waits; a
// search: a pause and two waits).
constexpr qint64 MaxActionMs = 15000;

const QStringList FactoryNames{"4-20", "0-20", "0-5", "0-10", "P100", "TCK"};
const QStringList OtherNames[] = {
    {"4-20", "P 10", "", "0-5"},
    {"A", " B C", "D"},
    {"4-20", "0-20", "0-5", "0-10", "P100", "TCK", "T1", "T2"},
};

struct Failure {
    QString what;
};

[[noreturn]] void Fail(const QString& what) { throw Failure{what}; }
void Check(bool ok, const QString& what)
{
    if (!ok)
        Fail(what);
}

// The transmitter and what the walker told it.
struct Device {
    SimProcess sim;
    QString log;
    qint64 logLines = 0; // requests of the log already looked at
    QStringList names = FactoryNames;
    bool plugged = true, silent = false, exceptions = false, otherKind = false;
    int delayMs = 0;
    QElapsedTimer quietSince; // valid while it does not answer

    // In time for a connect's or a search's 50 ms waits.
    bool answers() const { return polled() && !otherKind && delayMs < 40; }
    // In time for the poll cycle's 490 ms. A device of another kind that answers late may still
    // be taken for the transmitter: replies are not matched to requests, and its late replies to
    // the identification's probes answer the requests that follow. It is not judged.
    bool polled() const
    {
        return plugged && !silent && !exceptions && delayMs < 400 && (!otherKind || delayMs >= 40);
    }
    void changed()
    {
        if (polled())
            quietSince.invalidate();
        else if (!quietSince.isValid())
            quietSince.start();
    }
    void command(const QString& line)
    {
        Check(sim.command(line), "lumo-sim refused: " + line);
    }
    int reg(int r) { return sim.query(QString("get 0x%1").arg(r, 0, 16)).toInt(); }
};

class Walker : public QObject {
public:
    Walker(quint64 seed, int delayMs, bool quiet) : rng_(seed), seed_(seed), quiet_(quiet)
    {
        baseDelay_ = delayMs;
    }

    // Runs `steps` steps; returns true when every check held.
    bool run(int steps);

private:
    struct Action {
        const char* name;
        int weight;
        std::function<bool()> possible;
        std::function<void()> act;
    };

    void setUp();
    void step();
    void checkAfterStep();
    void checkWrites();
    void checkModesShown(const QString& after);
    void expectLinked(const QString& after, int timeOutsBefore);
    void finalCheck();
    void settle(int ms);
    void note(const QString& line);
    void pressButton(const char* name);
    void focusNeutral();
    void activateMain();
    template <class T> T* get(const char* name) { return form_->findChild<T*>(name); }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool chance(int percent) { return pick(100) < percent; }
    void expectWrite(int reg, int value) { pending_.push_back({reg, value & 0xFFFF}); }
    bool linked() const { return form_->ComPort1.connected() && form_->indicator() == IndicatorGreen; }

    // Operator's actions.
    void connectClick();
    void findClick();
    void resetClick();
    QLineEdit* typeInto(const char* field, const QString& text);
    void typePoint();
    void applyPoint(bool keyboard);
    void pickMode();
    void wheel();
    void decimalPoint();
    void otherWindows();
    void skin();
    // The line's.
    void unplugOrPlug();
    void deviceMood();

    std::mt19937_64 rng_;
    quint64 seed_;
    bool quiet_;
    int baseDelay_ = 0;
    QStringList steps_;
    std::vector<Action> actions_;
    QTemporaryDir dir_;
    std::unique_ptr<TForm1> form_;
    std::unique_ptr<Device> dev_;
    QString lineLink_; // the port name the operator uses: a link to the transmitter's line
    std::deque<std::pair<int, int>> pending_; // writes commanded, not yet seen on the line
    QTimer heartbeat_;
    QElapsedTimer sinceBeat_;
    qint64 worstStall_ = 0;
    QStringList messages_;
    int tries_ = 0, missed_ = 0;
    QElapsedTimer closedAt_;     // when the operator last closed the port
    bool replyInFlight_ = false; // set for an action that opens the port soon after that
    // Counts the reply waits of connects and searches that timed out.
    // With `slow` set it also keeps the window busy for 70 ms after every reply, inside the reply
    // handler's own handling of events, as a window slow to repaint does.
    struct Waits : Observer {
        QObject* context = nullptr;
        int timeOuts = 0;
        bool slow = false;
        void exchangeTimedOut(bool replyWait) override { timeOuts += replyWait; }
        void frameReceived(const ReceivedFrame&) override
        {
            if (slow)
                QMetaObject::invokeMethod(context, [] { QThread::msleep(70); }, Qt::QueuedConnection);
        }
    } waits_;
};

void Walker::note(const QString& line)
{
    // What the operator saw before the action: the port, open or not, and the indicator.
    const QString seen = form_ ? QString("[%1 %2, %3] ")
                                     .arg(form_->ComPort1.port(),
                                          form_->ComPort1.connected() ? "open" : "closed",
                                          form_->indicator() == IndicatorGreen ? "green" : "red")
                               : QString();
    steps_ << seen + line;
    if (!quiet_)
        fprintf(stderr, "  %s\n", qPrintable(steps_.last()));
}

void Walker::settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
}

void Walker::setUp()
{
    dev_ = std::make_unique<Device>();
    dev_->log = dir_.filePath("sim.log");
    QStringList args{"--log", dev_->log};
    if (baseDelay_ > 0)
        args << "--delay-ms" << QString::number(baseDelay_);
    dev_->delayMs = baseDelay_;
    if (!dev_->sim.start(args))
        Fail("lumo-sim: " + dev_->sim.errorText());
    dev_->changed();
    if (chance(50)) {
        dev_->names = OtherNames[pick(3)];
        dev_->command("names " + dev_->names.join(','));
    }
    lineLink_ = dir_.filePath("line");
    QFile::remove(lineLink_);
    QFile::link(dev_->sim.ptyPath(), lineLink_);

    form_ = std::make_unique<TForm1>();
    form_->setSettingsFilePath(dir_.filePath("lumo.INI"));
    form_->ComPort1.setPortListSource([this] { return QStringList{lineLink_}; });
    form_->MessageForm = new TMessageForm(form_.get());
    form_->setDocumentOpener([](const QString&) {});
    form_->show();
    form_->FormActivate();
    activateMain();
    get<QComboBox>("ComboBox1")->setEditText(lineLink_);

    // Every 20 ms, wherever the window waits: a longer gap means it stopped handling events.
    waits_.context = this;
    form_->observers().add(&waits_);
    heartbeat_.setInterval(20);
    QObject::connect(&heartbeat_, &QTimer::timeout, this, [this] {
        worstStall_ = std::max(worstStall_, sinceBeat_.restart());
    });
    sinceBeat_.start();
    heartbeat_.start();

    actions_ = {
        {"connect", 12, [] { return true; }, [this] { connectClick(); }},
        {"find", 4, [] { return true; }, [this] { findClick(); }},
        {"reset", 3, [this] { return linked() && dev_->answers(); }, [this] { resetClick(); }},
        {"type", 10, [] { return true; }, [this] { typePoint(); }},
        {"apply by mouse", 6, [] { return true; }, [this] { applyPoint(false); }},
        {"apply by keyboard", 6, [] { return true; }, [this] { applyPoint(true); }},
        {"mode", 8, [this] { return get<QComboBox>("InputModeCB")->count() > 0; },
         [this] { pickMode(); }},
        {"wheel", 8, [] { return true; }, [this] { wheel(); }},
        {"decimal point", 5, [] { return true; }, [this] { decimalPoint(); }},
        {"windows", 5, [] { return true; }, [this] { otherWindows(); }},
        {"skin", 2, [] { return true; }, [this] { skin(); }},
        {"line", 4, [] { return true; }, [this] { unplugOrPlug(); }},
        {"device", 6, [] { return true; }, [this] { deviceMood(); }},
    };
}

void Walker::activateMain()
{
    form_->raise();
    QApplication::setActiveWindow(form_.get());
}

void Walker::pressButton(const char* name)
{
    QTest::mouseClick(get<QPushButton>(name), Qt::LeftButton);
}

// The "Вход >>" button has no action: a click there takes the focus from every control.
void Walker::focusNeutral()
{
    activateMain();
    pressButton("DACminSetBtn");
}

void Walker::checkModesShown(const QString& after)
{
    auto* modes = get<QComboBox>("InputModeCB");
    QStringList items;
    for (int k = 0; k < modes->count(); ++k)
        items << modes->itemText(k);
    Check(items == dev_->names, after + ": the mode list is [" + items.join('|') +
                                    "], the device holds [" + dev_->names.join('|') + "]");
    const int mode = dev_->reg(0x130);
    Check(modes->currentIndex() == mode, after + QString(": mode %1 selected, the device's is %2")
                                                     .arg(modes->currentIndex())
                                                     .arg(mode));
}

// A connect, search or reset to a device that answers in time connects, with its modes shown.
// The tool itself says when a wait timed out. A connect whose every wait was answered in time
// must show the device's modes; one with a time-out is a miss.
//
// Replies are not matched to requests: a late device's reply to a request sent just before the
// port was closed may arrive after it is opened again and answer the connect's first request,
// and every reply after it the request after its own. Such a connect, right after a close, is
// not judged either.
void Walker::expectLinked(const QString& after, int timeOutsBefore)
{
    ++tries_;
    const int timeOuts = waits_.timeOuts - timeOutsBefore;
    if (timeOuts > 0) {
        ++missed_;
        steps_ << QString("   (%1: %2 waits timed out)").arg(after).arg(timeOuts);
        return;
    }
    if (replyInFlight_) {
        ++missed_;
        steps_ << "   (" + after + ": a late reply may have been in flight)";
        return;
    }
    Check(linked(), after + ": every wait answered in time, yet not connected");
    checkModesShown(after);
}

void Walker::connectClick()
{
    const bool wasOpen = form_->ComPort1.connected();
    const bool answered = dev_->answers();
    activateMain();
    note(wasOpen ? "click Подключиться (disconnect)" : "click Подключиться (connect)");
    const int timeOuts = waits_.timeOuts;
    pressButton("ConnectBtn");
    if (wasOpen) {
        Check(!form_->ComPort1.connected() && form_->indicator() == IndicatorRed,
              "after a disconnect the port is open or the indicator green");
        closedAt_.start();
        return;
    }
    if (answered && dev_->answers()) {
        expectLinked("after a connect", timeOuts);
    } else if (!dev_->plugged || (dev_->otherKind && dev_->delayMs < 40)) {
        // (Replies are not matched to requests: a late reply of another kind to an earlier
        // probe may answer the identification's first request, so a late one is not judged.)
        // A port that cannot be opened leaves the indicator as it was; the poll cycle, still
        // running after a lost line, turns it red (checked after every step).
        Check(!form_->ComPort1.connected(), "a connect to no device or another kind left the port open");
        if (dev_->plugged)
            Check(form_->indicator() == IndicatorRed, "a connect to another kind left the indicator green");
    }
}

void Walker::findClick()
{
    const bool answered = dev_->answers();
    activateMain();
    note("click Найти");
    const int timeOuts = waits_.timeOuts;
    pressButton("btnFind");
    if (answered && dev_->answers()) {
        // The search speaks at 9600 baud; a pseudo-terminal carries every rate alike.
        expectLinked("after a search", timeOuts);
    } else if (!dev_->plugged || (dev_->otherKind && dev_->delayMs < 40)) {
        // (A late device of another kind is not judged, as for the connect.)
        Check(!form_->ComPort1.connected(), "a search without the device left the port open");
        Check(form_->indicator() == IndicatorRed, "a search without the device left it green");
    }
}

void Walker::resetClick()
{
    activateMain();
    note("click Сброс настроек");
    expectWrite(0xFF05, 1);
    const int timeOuts = waits_.timeOuts;
    pressButton("sBitBtn2");
    if (dev_->answers()) {
        expectLinked("after the reset", timeOuts);
    }
}

// Clicks into a point's field, empties it and types.
QLineEdit* Walker::typeInto(const char* field, const QString& text)
{
    activateMain();
    auto* edit = get<QLineEdit>(field);
    QTest::mouseClick(edit, Qt::LeftButton);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    return edit;
}

void Walker::typePoint()
{
    const char* field = chance(50) ? "DACminEdit" : "DACmaxEdit";
    static const QStringList texts{"0", "62", "-3", "250", "1000", "abc", "", "12,7", "3000"};
    const QString text = texts.at(pick(texts.size()));
    QLineEdit* edit = typeInto(field, text);
    static const char* leaves[] = {"stay", "Tab", "click the other field", "Alt", "another window"};
    const int leave = pick(5);
    note(QString("type \"%1\" into %2, then %3").arg(text, field, leaves[leave]));
    switch (leave) {
    case 1:
        QTest::keyClick(edit, Qt::Key_Tab);
        break;
    case 2:
        QTest::mouseClick(get<QLineEdit>(field == QLatin1String("DACminEdit") ? "DACmaxEdit"
                                                                              : "DACminEdit"),
                          Qt::LeftButton);
        break;
    case 3:
        QTest::keyClick(edit, Qt::Key_Alt);
        QTest::keyClick(form_->menuBar(), Qt::Key_Escape);
        break;
    case 4:
        form_->N8Click();
        settle(30);
        form_->trafficWindow()->close();
        activateMain();
        break;
    default:
        break;
    }
}

// Applies what the field shows: typed there and reached "Применить" straight from it (Tab, or a
// click), the point written is the point typed.
void Walker::applyPoint(bool keyboard)
{
    const bool min = chance(50);
    const char* field = min ? "DACminEdit" : "DACmaxEdit";
    const int reg = min ? 0x134 : 0x133;
    static const QStringList texts{"5", "62", "-3", "250", "1200", "x"};
    const QString text = texts.at(pick(texts.size()));
    QLineEdit* edit = typeInto(field, text);
    const int pause = pick(4) * 150; // the operator hesitates: poll cycles go by
    bool ok = false;
    const int n = text.toInt(&ok);
    if (keyboard) {
        note(QString("type \"%1\" into %2, Tab to its Применить, wait %3 ms, Return")
                 .arg(text, field)
                 .arg(pause));
        QTest::keyClick(edit, Qt::Key_Tab);
        auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
        Check(button && button->objectName() == (min ? "Button3" : "Button4"),
              QString("Tab from %1 went to %2").arg(field, QApplication::focusWidget()
                                                               ? QApplication::focusWidget()->objectName()
                                                               : "nothing"));
        settle(pause);
        if (ok)
            expectWrite(reg, n * 10);
        QTest::keyClick(button, Qt::Key_Return);
    } else {
        note(QString("type \"%1\" into %2, wait %3 ms, click its Применить").arg(text, field).arg(pause));
        settle(pause);
        if (ok)
            expectWrite(reg, n * 10);
        pressButton(min ? "Button3" : "Button4");
    }
}

void Walker::pickMode()
{
    auto* modes = get<QComboBox>("InputModeCB");
    const int target = pick(modes->count());
    activateMain();
    if (chance(50)) {
        note(QString("pick mode %1 with the keyboard").arg(target));
        modes->setFocus(Qt::TabFocusReason);
        while (modes->currentIndex() != target) {
            const bool down = modes->currentIndex() < target;
            expectWrite(0x130, modes->currentIndex() + (down ? 1 : -1));
            QTest::keyClick(modes, down ? Qt::Key_Down : Qt::Key_Up);
        }
    } else {
        note(QString("pick mode %1 with the mouse").arg(target));
        modes->showPopup(); // what a press on the list does
        QAbstractItemView* view = modes->view();
        if (!view->isVisible())
            Fail("the mode list did not open");
        expectWrite(0x130, target);
        const QRect r = view->visualRect(view->model()->index(target, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    }
}

void Walker::wheel()
{
    static const char* targets[] = {"InputModeCB", "PointPosEdit", "DACminEdit", "DACmaxEdit",
                                    "ComboBox1"};
    const char* name = targets[pick(5)];
    focusNeutral();
    QWidget* target = get<QWidget>(name);
    const int notches = chance(50) ? 1 : -3;
    note(QString("wheel %1 over %2 (focus elsewhere)").arg(notches).arg(name));
    const QPoint at = target->rect().center();
    QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &e);
}

void Walker::decimalPoint()
{
    auto* edit = get<QAbstractSpinBox>("PointPosEdit");
    QLineEdit* line = edit->findChild<QLineEdit*>();
    const QString before = line->text();
    int digit = pick(10);
    if (before == QString::number(digit))
        digit = (digit + 1) % 10;
    activateMain();
    QTest::mouseClick(line, Qt::LeftButton); // in the text, not on the arrows
    line->selectAll();
    note(QString("type %1 as the decimal point").arg(digit));
    expectWrite(0x21, digit);
    QTest::keyClicks(line, QString::number(digit));
}

void Walker::otherWindows()
{
    switch (pick(4)) {
    case 0:
        note("open Обмен с устройством…");
        form_->N8Click();
        break;
    case 1:
        note("open График…");
        form_->N9Click();
        break;
    case 2:
        note("close the other windows");
        if (form_->trafficWindow())
            form_->trafficWindow()->close();
        if (form_->chartWindow())
            form_->chartWindow()->close();
        break;
    default:
        waits_.slow = !waits_.slow;
        note(waits_.slow ? "another window slow to repaint" : "no window slow to repaint");
        break;
    }
    activateMain();
}

void Walker::skin()
{
    const QStringList names = SkinManager::builtInSkinNames();
    const QString name = names.at(pick(names.size()));
    note("skin " + name);
    form_->sSkinManager1.setSkinName(name);
}

void Walker::unplugOrPlug()
{
    if (dev_->plugged) {
        note("line: unplug");
        dev_->command("unplug");
        dev_->plugged = false;
        // The terminal's number may soon be another process's: the port name leads nowhere now.
        QFile::remove(lineLink_);
    } else {
        note("line: plug");
        dev_->command("plug");
        dev_->plugged = true;
        QFile::remove(lineLink_);
        QFile::link(dev_->sim.ptyPath(), lineLink_);
    }
    dev_->changed();
}

void Walker::deviceMood()
{
    switch (pick(5)) {
    case 0:
        dev_->silent = !dev_->silent;
        note(QString("device: silent %1").arg(dev_->silent ? "on" : "off"));
        dev_->command(dev_->silent ? "silent on" : "silent off");
        break;
    case 1:
        dev_->delayMs = dev_->delayMs == baseDelay_ ? 70 : baseDelay_;
        note(QString("device: delay %1").arg(dev_->delayMs));
        dev_->command(QString("delay %1").arg(dev_->delayMs));
        break;
    case 2:
        dev_->exceptions = !dev_->exceptions;
        note(QString("device: exception %1").arg(dev_->exceptions ? "on" : "off"));
        dev_->command(dev_->exceptions ? "exception on" : "exception off");
        break;
    case 3:
        dev_->otherKind = !dev_->otherKind;
        note(QString("device: kind %1").arg(dev_->otherKind ? "ZAT10" : "LUMO4-20"));
        dev_->command(dev_->otherKind ? "kind ZAT10" : "kind LUMO4-20");
        if (!dev_->otherKind)
            dev_->names = FactoryNames; // a new device of the kind: factory settings
        break;
    default: {
        if (dev_->otherKind)
            return;
        const int which = pick(4);
        dev_->names = which == 3 ? FactoryNames : OtherNames[which];
        note("device: names " + dev_->names.join(','));
        dev_->command("names " + dev_->names.join(','));
        if (dev_->reg(0x130) >= dev_->names.size())
            dev_->command("set 0x130 0");
        break;
    }
    }
    dev_->changed();
}

// Every write on the line follows an action that writes, with the value it was given: slot 0
// holds one write, so a later command replaces one not yet sent, and a write goes out once.
void Walker::checkWrites()
{
    const QStringList requests = ReceivedRequests(dev_->log);
    for (qint64 i = dev_->logLines; i < requests.size(); ++i) {
        const QString& r = requests.at(i);
        if (r.mid(3, 2) != QLatin1String("06"))
            continue;
        const int reg = r.mid(5, 4).toInt(nullptr, 16);
        const int value = r.mid(9, 4).toInt(nullptr, 16);
        auto it = std::find(pending_.begin(), pending_.end(), std::make_pair(reg, value));
        Check(it != pending_.end(),
              QString("write of 0x%1 = %2 that no action asked for").arg(reg, 4, 16, QChar('0')).arg(value));
        pending_.erase(pending_.begin(), it + 1);
    }
    dev_->logLines = requests.size();
}

void Walker::checkAfterStep()
{
    // A write waiting in slot 0 is the one the latest writing action asked for.
    const PollSlot& s0 = form_->st.Slots[0];
    if (s0.WritePending && !s0.WriteSent)
        Check(!pending_.empty() && pending_.back() == std::make_pair(int(s0.WriteRegister),
                                                                     int(s0.WriteValue)),
              QString("0x%1 = %2 queued for writing, which no action asked for")
                  .arg(s0.WriteRegister, 4, 16, QChar('0'))
                  .arg(s0.WriteValue));
    Check(worstStall_ <= MaxStallMs,
          QString("the window handled no event for %1 ms").arg(worstStall_));
    worstStall_ = 0;
    const PollState& st = form_->st;
    Check(!st.LinkBusy && !st.ExchangeActive, "a command left the link busy");
    checkWrites();
    if (form_->indicator() == IndicatorGreen) {
        Check(dev_->polled() || dev_->quietSince.elapsed() < RedWithinMs,
              QString("still green %1 ms after the device stopped answering")
                  .arg(dev_->quietSince.elapsed()));
    }
}

void Walker::step()
{
    int total = 0;
    for (const Action& a : actions_)
        total += a.possible() ? a.weight : 0;
    int r = pick(total);
    for (const Action& a : actions_) {
        if (!a.possible())
            continue;
        if (r < a.weight) {
            // A command that never returns would hang here: close the window, which ends every
            // wait, and report it.
            QTimer watchdog;
            watchdog.setSingleShot(true);
            bool stuck = false;
            QObject::connect(&watchdog, &QTimer::timeout, this, [&] {
                stuck = true;
                form_->close();
            });
            watchdog.start(MaxActionMs);
            // A reset closes and opens the port itself; a search probes on the port it finds
            // open, where a poll request's reply may still be coming.
            const QLatin1String name(a.name);
            replyInFlight_ = dev_->delayMs > 0 &&
                             ((closedAt_.isValid() && closedAt_.elapsed() < 200) ||
                              name == QLatin1String("reset") ||
                              (name == QLatin1String("find") && form_->ComPort1.connected()));
            a.act();
            watchdog.stop();
            Check(!stuck, QString("\"%1\" did not return within %2 ms").arg(a.name).arg(MaxActionMs));
            break;
        }
        r -= a.weight;
    }
    settle(pick(5) * 60);
    checkAfterStep();
}

// Whatever happened, with the device well again "Подключиться" and "Найти" work.
void Walker::finalCheck()
{
    note("end: the device well again, connect, then search");
    if (!dev_->plugged)
        unplugOrPlug();
    dev_->command("silent off");
    dev_->command("exception off");
    dev_->command(QString("delay %1").arg(baseDelay_));
    if (dev_->otherKind) {
        dev_->command("kind LUMO4-20");
        dev_->names = FactoryNames;
    }
    dev_->silent = dev_->exceptions = dev_->otherKind = false;
    dev_->delayMs = baseDelay_;
    dev_->changed();
    get<QComboBox>("ComboBox1")->setEditText(lineLink_);
    if (form_->ComPort1.connected())
        pressButton("ConnectBtn");
    // A busy machine (a sanitizer build) may make an answer late: up to five tries each, and a
    // try whose waits were all answered must connect.
    if (form_->ComPort1.connected())
        pressButton("ConnectBtn");
    settle(200); // no late reply still on its way
    replyInFlight_ = false;
    for (int i = 0; i < 5 && !linked(); ++i) {
        const int timeOuts = waits_.timeOuts;
        pressButton("ConnectBtn");
        expectLinked("at the end, after a connect", timeOuts);
        if (!linked() && form_->ComPort1.connected()) {
            pressButton("ConnectBtn");
            settle(200);
        }
    }
    Check(linked(), "at the end, Подключиться did not connect in five tries");
    bool found = false;
    for (int i = 0; i < 5 && !found; ++i) {
        const int timeOuts = waits_.timeOuts;
        pressButton("btnFind");
        expectLinked("at the end, after a search", timeOuts);
        found = linked();
    }
    Check(found, "at the end, Найти did not connect in five tries");
    checkAfterStep();
}

bool Walker::run(int steps)
{
    const MessageBoxHook previous =
        setMessageBoxHook([this](QMessageBox& box) { messages_ << box.text(); });
    bool ok = true;
    try {
        setUp();
        for (int i = 0; i < steps; ++i) {
            steps_ << QString("-- step %1").arg(i + 1);
            step();
        }
        finalCheck();
        fprintf(stderr, "  passed; %d of %d connects not judged (a wait timed out, or a late reply "
                        "may have been in flight)\n",
                missed_, tries_);
    } catch (const Failure& f) {
        ok = false;
        fprintf(stderr, "FAIL: seed %llu: %s\n", static_cast<unsigned long long>(seed_),
                qPrintable(f.what));
        fprintf(stderr, "steps taken (replay: lumo-operator --seed %llu --steps %d%s):\n",
                static_cast<unsigned long long>(seed_), steps,
                baseDelay_ ? qPrintable(QString(" --delay-ms %1").arg(baseDelay_)) : "");
        for (const QString& s : steps_)
            fprintf(stderr, "  %s\n", qPrintable(s));
    }
    heartbeat_.stop();
    if (form_) {
        form_->observers().remove(&waits_);
        form_->close();
        form_.reset();
    }
    setMessageBoxHook(previous);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    // The offscreen platform's notes ("This plugin does not support raise()") are no finding.
    static const QtMessageHandler standard = qInstallMessageHandler(nullptr);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& m) {
        if (!m.startsWith(QLatin1String("This plugin does not support")))
            standard(type, context, m);
    });
    // The application object the program runs on: Qt's own event loop unless QT_NO_GLIB is set
    // and empty.
    Application app(argc, argv);
    quint64 seed = std::random_device{}();
    bool seeded = false;
    int steps = 60;
    int delayMs = 0;
    double minutes = 0;
    bool quiet = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        const QString next = i + 1 < args.size() ? args.at(i + 1) : QString();
        if (a == "--seed") {
            seed = next.toULongLong(), seeded = true, ++i;
        } else if (a == "--steps") {
            steps = next.toInt(), ++i;
        } else if (a == "--delay-ms") {
            delayMs = next.toInt(), ++i;
        } else if (a == "--minutes") {
            minutes = next.toDouble(), ++i;
        } else if (a == "--quiet") {
            quiet = true;
        } else {
            fprintf(stderr, "usage: lumo-operator [--seed N] [--steps N] [--delay-ms N] "
                            "[--minutes M] [--quiet]\n");
            return 2;
        }
    }
    const bool glib = QByteArray(QAbstractEventDispatcher::instance()->metaObject()->className())
                          .contains("Glib");
    QElapsedTimer clock;
    clock.start();
    int runs = 0, failed = 0;
    do {
        fprintf(stderr, "seed %llu, %d steps, device delay %d ms, %s event loop\n",
                static_cast<unsigned long long>(seed), steps, delayMs, glib ? "GLib's" : "Qt's");
        Walker walker(seed, delayMs, quiet);
        ++runs;
        if (!walker.run(steps))
            ++failed;
        seed = seeded ? seed + 1 : std::random_device{}();
    } while (minutes > 0 && clock.elapsed() < minutes * 60000 && failed == 0);
    printf("operator: %d passed, %d failed\n", runs - failed, failed);
    return failed == 0 ? 0 : 1;
}

// An impatient operator on the real main window (real widgets, the real serial code) against two
// lumo-sim transmitters, each on its own pseudo-terminal. From a seed it takes random steps: the
// operator's clicks, keys and wheel turns (double clicks on "Подключиться", Tab walks, commands
// given while the port is closed, the other line picked), the other windows and skins; and on
// transmitter A's side moods that come as episodes (a fault begins, lasts a few steps, ends): a
// line unplugged, a silent, late or refusing device, another kind, one reply lost in N, a device
// just inside and just outside the 50 ms wait. After every step it checks what the operator sees
// against the transmitters' own state and logs, both ways: nothing written that nobody asked for,
// and every write asked for reaching the device it was given for.
//
// Every verdict comes from what the walker told the transmitter (its delay against the 50 ms
// wait), never from what the program reports about itself. At the end it prints how much it
// judged; --min-* make a run that judged less fail.
//
//   lumo-operator [--seed N] [--steps N] [--delay-ms N] [--minutes M] [--quiet] [--keep-going]
//                 [--min-judged N] [--min-writes N] [--min-linked PERCENT]
//                 [--in-time-ms N] [--late-ms N]
//
// --minutes runs one seed after another (from --seed on, or a random one) until the time is up.
// A failure prints the seed and every step taken, so that `--seed N --steps K` replays it;
// --keep-going reports every failed check and walks on, to survey what a seed finds.
// The event loop is chosen as the program chooses it: Qt's own, or GLib's with QT_NO_GLIB set
// and empty.
#include "Transmitter.h"

#include "app/Application.h"
#include "app/TForm1.h"
#include "poll/Observer.h"
#include "poll/Readings.h"
#include "poll/ReplyHandler.h"
#include "ui/ChartWindow.h"
#include "ui/Messages.h"
#include "ui/TMessageForm.h"
#include "ui/TrafficWindow.h"

#include <QAbstractEventDispatcher>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QLocale>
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
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>

using namespace lumo;
using namespace lumo::test;

// QT_LOGGING_RULES="lumo.operator.debug=true" traces each step and each value shown, with
// QT_MESSAGE_PATTERN's time beside the transmitters' logs (LUMO_OPERATOR_LOG_LINES: how much of
// them a failure prints).
Q_LOGGING_CATEGORY(lcOperator, "lumo.operator", QtWarningMsg)

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif
#else
constexpr bool Sanitized = false;
#endif

// The reply wait of a connect or a search is 50 ms. A device that answers within it is judged as
// answering; one that answers well after it as silent. A sanitizer build handles its events a few
// milliseconds later, so there the band the walker does not judge is wider.
constexpr Bounds DefaultBounds = Sanitized ? Bounds{35, 80} : Bounds{45, 60};
constexpr int JustInsideMs = 45;
// How much later than its in-time bound a transmitter may send a reply (by its own log) before a
// verdict takes it as held back by the machine.
constexpr int HeldBackMs = 3;
constexpr int JustOutsideMs = 60;
// How long after its request the program still takes a reply for a stale one (four reply waits).
constexpr int QuietBoundMs = 4 * 50;
// The work a window slow to repaint does after every reply.
constexpr int SlowWindowMs = 70;
// How long a device that stopped answering may still be shown green: a poll cycle of five slots,
// each timing out after 490 ms, and the pause between cycles ("Period", 500 ms).
constexpr qint64 RedWithinMs = 5 * 490 + 500 + 1000;
// How long after a device answers the poll cycle again the indicator may stay red, and a write
// asked for may wait for slot 0's turn, with the link up throughout.
constexpr qint64 CycleWithinMs = Sanitized ? 8000 : 5000;
// A lost line (the transmitter unplugged) shows red at once: the port reports the hang-up.
constexpr qint64 LostLineWithinMs = 1500;
// The longest the window may leave its events unhandled.
constexpr qint64 MaxStallMs = 1000;
// The longest one operator action may take (a connect to a silent device: nine 50 ms waits; a
// search of two lines; a reset with its reconnect).
constexpr qint64 MaxActionMs = 20000;

const QStringList OtherNames[] = {
    {"4-20", "P 10", "", "0-5"},
    {"A", " B C", "D"},
    {"4-20", "0-20", "0-5", "0-10", "P100", "TCK", "T1", "T2"},
};
const QStringList LineBNames{"U", "I", "R", "T"};

// What must come of a connect, a search or a reset's reconnect.
struct Expect {
    enum Kind { Linked, NotLinked, Either } kind = NotLinked;
    Transmitter* to = nullptr; // Linked, Either: the transmitter it connects to
    bool lossy = false;        // a reply may be lost: the names or the mode may be missing
    bool judged() const { return kind != Either; }
};

// A write some action asked for, and the port it was given for.
struct Asked {
    int reg = 0, value = 0;
    QString port;
    bool portChanged = false; // the port was moved since: the write may be dropped
    QElapsedTimer linkUp;     // how long the link has been up with it waiting
};

struct Stats {
    int connects = 0, judged = 0, writesAsked = 0, writesReached = 0, steps = 0, linkedSteps = 0;
    int heldBack = 0;              // verdicts eased because the transmitter itself was held back
    std::map<QString, int> inMood; // connects to A judged during each of its moods
    std::map<QString, int> shownInMood; // values the window showed, judged, by A's mood
};

// A value the window showed as a reading, a point or the decimal point, as it was shown.
struct ShownValue {
    Transmitter* line; // the transmitter on the open line then
    Control control;
    QString text;
    int places; // the decimal places "На входе" was shown with then
    QString mood;
};

// What a transmitter answered, by its own log: for each register, every value it was read as.
struct Answers {
    qint64 parsed = 0;
    std::deque<int> awaiting; // registers of the requests taken and not answered yet (-1: a write)
    std::map<int, std::set<int>> values;

    void update(const QString& log)
    {
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly) || !f.seek(parsed))
            return;
        const QByteArray data = f.readAll();
        const int end = data.lastIndexOf('\n') + 1;
        parsed += end;
        for (const QByteArray& line : data.left(end).split('\n')) {
            // "HH:mm:ss.zzz rx :FF0301330001C9\r\n", "... tx :FF030203E80F\r\n",
            // "... reply FF0302... lost"
            const QByteArray what = line.mid(13);
            // Every reply still queued is dropped with the line (unplugged, or nobody reading).
            if (what.startsWith("line closed") || what.startsWith("write failed")) {
                awaiting.clear();
                continue;
            }
            if (what.startsWith("rx :") && !what.contains(" ignored")) {
                awaiting.push_back(what.mid(6, 2) == "03" ? what.mid(8, 4).toInt(nullptr, 16) : -1);
            } else if ((what.startsWith("tx :") && what.size() > 8) || what.startsWith("reply ")) {
                if (awaiting.empty())
                    continue;
                const int reg = awaiting.front();
                awaiting.pop_front();
                if (reg >= 0 && what.startsWith("tx :") && what.mid(6, 4) == "0302")
                    values[reg].insert(what.mid(10, 4).toInt(nullptr, 16));
            }
        }
    }
};

class Walker : public QObject {
public:
    Walker(quint64 seed, int delayMs, bool quiet, bool keepGoing, Bounds bounds)
        : rng_(seed), seed_(seed), quiet_(quiet), keepGoing_(keepGoing), bounds_(bounds),
          baseDelay_(delayMs)
    {
    }

    // Runs `steps` steps; returns true when every check held.
    bool run(int steps);
    const Stats& stats() const { return stats_; }

private:
    struct Action {
        const char* name;
        int weight;
        std::function<bool()> possible;
        std::function<void()> act;
    };

    void setUp();
    void startTransmitter(Transmitter& t, const QString& name);
    void step();
    void checkAfterStep();
    void checkWrites();
    void checkIndicator();
    void finalCheck();
    void settle(int ms);
    void note(const QString& line);
    void pressButton(const char* name);
    void focusNeutral();
    void activateMain();
    template <class T> T* get(const char* name) { return form_->findChild<T*>(name); }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool chance(int percent) { return pick(100) < percent; }
    void expectWrite(int reg, int value);
    bool linked() const
    {
        return form_->ComPort1.connected() && form_->indicator() == IndicatorGreen;
    }
    Transmitter* lineOf(const QString& port);
    Transmitter* openLine()
    {
        return form_->ComPort1.connected() ? lineOf(form_->ComPort1.port()) : nullptr;
    }
    QString comboText() { return get<QComboBox>("ComboBox1")->currentText(); }

    // Verdicts.
    Expect expectConnect(Transmitter* t);
    Expect expectSearch();
    void judge(const Expect& e, const QString& after);
    void judgeLinked(Transmitter& t, bool lossy, const QString& after);
    void checkShown(Transmitter& t, const QString& after);
    void watchShownValues();
    void judgeShownValues();

    // Operator's actions.
    void connectClick();
    void doubleClick();
    void findClick();
    void resetClick();
    void resetThenConnect();
    void chooseLine();
    QLineEdit* typeInto(const char* field, const QString& text);
    void typePoint();
    void applyPoint(bool keyboard);
    void tabWalk();
    void look();
    void pickMode();
    void wheel();
    void decimalPoint();
    void otherWindows();
    void skin();
    // The device's side.
    void settingsAtDevice();
    void namesAtDevice();
    void beginEpisode();
    void endEpisode();
    void unplug();
    void plug();

    std::mt19937_64 rng_;
    quint64 seed_;
    bool quiet_, keepGoing_;
    Bounds bounds_;
    int baseDelay_;
    QStringList steps_;
    QStringList failures_;
    std::vector<Action> actions_;
    QTemporaryDir dir_{LogDirTemplate()};
    std::unique_ptr<TForm1> form_;
    Transmitter a_, b_;
    qint64 stepFromA_ = 0, stepFromB_ = 0; // the transmitters' logs where the step began
    void markStep()
    {
        stepFromA_ = a_.logSize();
        stepFromB_ = b_.logSize();
    }
    // A's mood: the episode under way and the steps it has left.
    QString episode_;
    int episodeLeft_ = 0;
    std::deque<Asked> asked_;  // writes asked for and not yet seen on a line, oldest first
    QString lastPort_;         // ComPort1's port name after the last step
    bool interrupted_ = false; // the step may have broken the link for a moment
    Stats stats_;
    QTimer heartbeat_;
    QElapsedTimer sinceBeat_;
    qint64 worstStall_ = 0;
    QStringList messages_;
    std::vector<ShownValue> shown_; // values shown since the last judgement
    std::map<const Transmitter*, Answers> answers_;
    // With `slow` set, keeps the window busy for 70 ms after every reply, inside the reply
    // handler's own handling of events, as a window slow to repaint does.
    struct Slow : Observer {
        QObject* context = nullptr;
        bool slow = false;
        void frameReceived(const ReceivedFrame&) override
        {
            if (slow)
                QMetaObject::invokeMethod(
                    context, [] { QThread::msleep(SlowWindowMs); }, Qt::QueuedConnection);
        }
    } waits_;
};

void Walker::note(const QString& line)
{
    // What the operator saw before the action: the port, open or not, and the indicator.
    const QString seen = form_ ? QString("[%1 %2, %3] ")
                                     .arg(QFileInfo(form_->ComPort1.port()).fileName(),
                                          form_->ComPort1.connected() ? "open" : "closed",
                                          form_->indicator() == IndicatorGreen ? "green" : "red")
                               : QString();
    qCDebug(lcOperator) << "step" << seen + line;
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

void Walker::startTransmitter(Transmitter& t, const QString& name)
{
    t.name = name;
    t.log = dir_.filePath("sim" + name + ".log");
    QStringList args{"--log", t.log};
    if (baseDelay_ > 0)
        args << "--delay-ms" << QString::number(baseDelay_);
    t.delayMs = baseDelay_;
    if (!t.sim.start(args))
        Fail("lumo-sim: " + t.sim.errorText());
    // The input reading stays put, so that what the window shows can be compared with it.
    t.command("wave off");
    t.changed();
    t.link = dir_.filePath("line" + name);
    QFile::remove(t.link);
    QFile::link(t.sim.ptyPath(), t.link);
}

void Walker::setUp()
{
    startTransmitter(a_, "A");
    if (chance(50)) {
        a_.names = OtherNames[pick(3)];
        a_.command("names " + a_.names.join(','));
    }
    // Line B: another transmitter, of the right kind, always well, with settings of its own.
    startTransmitter(b_, "B");
    b_.names = LineBNames;
    b_.command("names " + b_.names.join(','));
    b_.command("set 0x134 -125");
    b_.command("set 0x133 2500");
    b_.command("set 0x21 2");
    b_.command("set 0x130 3");
    b_.command("set 0 4321");

    form_ = std::make_unique<TForm1>();
    form_->setSettingsFilePath(dir_.filePath("lumo.INI"));
    // The system's port list: the lines that are plugged in.
    form_->ComPort1.setPortListSource([this] {
        QStringList ports;
        for (const Transmitter* t : {&a_, &b_})
            if (QFileInfo::exists(t->link))
                ports << t->link;
        return ports;
    });
    form_->MessageForm = new TMessageForm(form_.get());
    watchShownValues();
    form_->setDocumentOpener([](const QString&) {});
    form_->show();
    form_->FormActivate();
    activateMain();
    get<QComboBox>("ComboBox1")->setEditText(a_.link);
    lastPort_ = form_->ComPort1.port();

    // Every 20 ms, wherever the window waits: a longer gap means it stopped handling events.
    waits_.context = this;
    form_->observers().add(&waits_);
    heartbeat_.setInterval(20);
    QObject::connect(&heartbeat_, &QTimer::timeout, this,
                     [this] { worstStall_ = std::max(worstStall_, sinceBeat_.restart()); });
    sinceBeat_.start();
    heartbeat_.start();

    const auto always = [] { return true; };
    actions_ = {
        // The operator connects again soon after a failed connect, and disconnects seldom.
        {"connect", 40, [this] { return !form_->ComPort1.connected(); },
         [this] { connectClick(); }},
        {"disconnect", 3, [this] { return form_->ComPort1.connected(); },
         [this] { connectClick(); }},
        // An operator whose device misbehaves presses "Подключиться" again and again, at once or
        // up to 100 ms after the last press returned: each connect meets the mood (a late device
        // of another kind, a reply lost in the identification, one just in time).
        {"again and again", 20,
         [this] {
             return !episode_.isEmpty() &&
                    (form_->ComPort1.connected() ? openLine() : lineOf(comboText())) == &a_;
         },
         [this] {
             for (int presses = 3 + pick(3); presses > 0; --presses) {
                 connectClick();
                 settle(pick(101));
             }
         }},
        {"double click", 6, always, [this] { doubleClick(); }},
        {"find", 5, always, [this] { findClick(); }},
        {"reset", 4, [this] { return form_->ComPort1.connected(); }, [this] { resetClick(); }},
        {"reset, then connect", 2,
         [this] {
             Transmitter* t = lineOf(comboText());
             return !form_->ComPort1.connected() && t && expectConnect(t).kind == Expect::Linked &&
                    !t->loseEvery;
         },
         [this] { resetThenConnect(); }},
        {"line", 3, always, [this] { chooseLine(); }},
        {"type", 8, always, [this] { typePoint(); }},
        {"apply by mouse", 6, always, [this] { applyPoint(false); }},
        {"apply by keyboard", 6, always, [this] { applyPoint(true); }},
        {"tab walk", 4, always, [this] { tabWalk(); }},
        {"look", 6, always, [this] { look(); }},
        {"mode", 6, [this] { return get<QComboBox>("InputModeCB")->count() > 0; },
         [this] { pickMode(); }},
        {"wheel", 5, always, [this] { wheel(); }},
        {"decimal point", 5, always, [this] { decimalPoint(); }},
        {"windows", 4, always, [this] { otherWindows(); }},
        {"skin", 2, always, [this] { skin(); }},
        {"settings at the device", 3, always, [this] { settingsAtDevice(); }},
        // The cable to A pulled out and put back at once: the port must close, red, on its own.
        {"cable", 2, [this] { return openLine() == &a_ && episode_.isEmpty(); },
         [this] {
             note("line A: the cable pulled out and put back");
             unplug();
             plug();
             a_.changed();
         }},
        {"names at the device", 2, [this] { return !a_.otherKind; }, [this] { namesAtDevice(); }},
        // A command queued, line A lost under it, and line B connected at a random moment: the
        // command was given for A and must never reach B.
        {"lost with a command, then line B", 2,
         [this] { return openLine() == &a_ && episode_.isEmpty() && linked(); },
         [this] {
             note("a command given on line A, then A's cable pulled out");
             applyPoint(chance(50));
             unplug();
             activateMain();
             get<QComboBox>("ComboBox1")->setEditText(b_.link);
             const int ms = pick(3000);
             note(QString("pick line B, and %1 ms later press Подключиться").arg(ms));
             settle(ms);
             connectClick();
             plug();
             a_.changed();
         }},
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

Transmitter* Walker::lineOf(const QString& port)
{
    if (port == a_.link)
        return &a_;
    if (port == b_.link)
        return &b_;
    return nullptr;
}

// A write is given for the open port, or while the port is closed for the one "Подключиться"
// would open.
void Walker::expectWrite(int reg, int value)
{
    Asked w;
    w.reg = reg;
    w.value = value & 0xFFFF;
    w.port = form_->ComPort1.connected() ? form_->ComPort1.port() : comboText();
    asked_.push_back(w);
    ++stats_.writesAsked;
}

// ---- verdicts ----

// A connect to the port named `t` (null: no line of ours).
Expect Walker::expectConnect(Transmitter* t)
{
    Expect e;
    if (!t || !t->answersAtAll())
        return e; // not opened, or nothing that answers
    // A device of another kind is never a LUMO4-20, late or not.
    if (t->otherKind)
        return e;
    // A window busy for 70 ms after a reply sees the next reply only after its wait has ended;
    // received within the wait, it still answers it.
    switch (t->timing(bounds_)) {
    case Timing::InTime:
        e.kind = Expect::Linked;
        break;
    case Timing::Late:
        // The program gives up a reply four reply waits after its request: a device later than
        // that, pressed again before its replies to the last requests came, may answer the new
        // requests with them.
        if (t->delayMs >= QuietBoundMs && t->msSinceLastRequest() < t->delayMs + 50)
            e.kind = Expect::Either;
        else
            return e;
        break;
    case Timing::Unsure:
        e.kind = Expect::Either;
        break;
    }
    e.to = t;
    e.lossy = t->loseEvery > 0;
    return e;
}

// A search tries the listed lines in order (A before B). It stops on the first line where
// something answers in time: there it connects when the device is a LUMO4-20, and gives up when it
// is another kind (which answers the second probe as well).
Expect Walker::expectSearch()
{
    Expect e;
    for (Transmitter* t : {&a_, &b_}) {
        if (!t->plugged || !t->answersAtAll())
            continue;
        const Timing timing = waits_.slow ? Timing::Unsure : t->timing(bounds_);
        if (timing == Timing::Late)
            continue;
        if (timing == Timing::Unsure) {
            e.kind = Expect::Either;
            e.to = nullptr; // any line from here on
            return e;
        }
        if (t->otherKind)
            return e;
        // A search sends many more requests than a connect: with one reply in N lost, two losses
        // may meet one identification.
        e.kind = t->loseEvery ? Expect::Either : Expect::Linked;
        e.to = t->loseEvery ? nullptr : t;
        e.lossy = t->loseEvery > 0;
        return e;
    }
    return e;
}

void Walker::judge(const Expect& expected, const QString& after)
{
    Expect e = expected;
    // A transmitter the machine held back past the reply wait did answer late, whatever delay
    // it was given: then the link may or may not come up, and names or the mode may be missing.
    const int slowest = std::max(a_.slowestReplyMs(stepFromA_), b_.slowestReplyMs(stepFromB_));
    if (e.kind == Expect::Linked && slowest > bounds_.inTimeMs + HeldBackMs) {
        e.kind = Expect::Either;
        e.lossy = true;
        ++stats_.heldBack;
        steps_ << QString("  (the transmitter was held back: a reply %1 ms after its request)")
                      .arg(slowest);
    }
    // A device that loses one reply in N can lose the identification's answer and, a dozen
    // requests later, its second asking too: then it cannot be told from another kind.
    if (e.kind == Expect::Linked && e.lossy &&
        a_.lostRepliesSince(stepFromA_) + b_.lostRepliesSince(stepFromB_) >= 2) {
        e.kind = Expect::Either;
        steps_ << QString("  (two replies lost in this step)");
    }
    ++stats_.connects;
    if (e.judged())
        ++stats_.judged;
    if (e.judged() && !episode_.isEmpty() && lineOf(comboText()) == &a_)
        ++stats_.inMood[episode_.section(',', 0, 0)];
    const bool open = form_->ComPort1.connected();
    switch (e.kind) {
    case Expect::NotLinked:
        Check(!open && form_->indicator() == IndicatorRed,
              after + QString(": no device answers in time as a LUMO4-20, yet the port is %1 "
                              "and the indicator %2")
                          .arg(open ? "open" : "closed",
                               form_->indicator() == IndicatorGreen ? "green" : "red"));
        break;
    case Expect::Linked:
        judgeLinked(*e.to, e.lossy, after);
        break;
    case Expect::Either:
        if (open) {
            Transmitter* t = e.to ? e.to : openLine();
            Check(t && form_->ComPort1.port() == t->link,
                  after + ": connected to " + form_->ComPort1.port());
            judgeLinked(*t, true, after);
        } else {
            Check(form_->indicator() == IndicatorRed, after + ": the port is closed, yet green");
        }
        break;
    }
}

// Connected to `t`, green, with t's modes and mode. When a reply may have been lost, the names or
// the mode may be missing (a list cut short is dropped whole), never wrong.
void Walker::judgeLinked(Transmitter& t, bool lossy, const QString& after)
{
    Check(form_->ComPort1.connected() && form_->ComPort1.port() == t.link,
          after + QString(": line %1 answers in time, yet %2")
                      .arg(t.name, form_->ComPort1.connected()
                                       ? "the port open is " + form_->ComPort1.port()
                                       : QString("the port is closed")));
    Check(form_->indicator() == IndicatorGreen, after + ": connected, yet the indicator is red");
    auto* modes = get<QComboBox>("InputModeCB");
    QStringList items;
    for (int k = 0; k < modes->count(); ++k)
        items << modes->itemText(k);
    Check(items == t.names || (lossy && items.isEmpty()),
          after + QString(": the mode list is [%1], line %2's device holds [%3]")
                      .arg(items.join('|'), t.name, t.names.join('|')));
    const int mode = t.reg(0x130);
    Check(
        modes->currentIndex() == mode || (lossy && modes->currentIndex() == -1),
        after +
            QString(": mode %1 selected, the device's is %2").arg(modes->currentIndex()).arg(mode));
}

// ---- the operator ----

void Walker::connectClick()
{
    const bool wasOpen = form_->ComPort1.connected();
    Transmitter* t = lineOf(comboText());
    const Expect e = expectConnect(t);
    activateMain();
    note(wasOpen ? "click Подключиться (disconnect)"
                 : QString("click Подключиться (connect to %1)").arg(t ? t->name : comboText()));
    pressButton("ConnectBtn");
    if (wasOpen) {
        Check(!form_->ComPort1.connected() && form_->indicator() == IndicatorRed,
              "after a disconnect the port is open or the indicator green");
        return;
    }
    judge(e, "after a connect");
}

// Two clicks on "Подключиться" 10 to 100 ms apart: the second one either while the first still
// waits for the device (nested in its wait), or after it has returned.
void Walker::doubleClick()
{
    const int gap = 10 + pick(91);
    const bool nested = chance(40);
    const bool wasOpen = form_->ComPort1.connected();
    Transmitter* t = lineOf(comboText());
    const Expect first = expectConnect(t);
    activateMain();
    note(QString("double click Подключиться, %1 ms apart%2")
             .arg(gap)
             .arg(nested ? ", the second timed from the first" : ""));
    if (!nested) {
        pressButton("ConnectBtn");
        if (wasOpen)
            Check(!form_->ComPort1.connected(), "after a disconnect the port is open");
        else
            judge(first, "after the first click of a double click");
        settle(gap);
        const bool openNow = form_->ComPort1.connected();
        const Expect second = expectConnect(lineOf(comboText()));
        pressButton("ConnectBtn");
        if (openNow)
            Check(!form_->ComPort1.connected() && form_->indicator() == IndicatorRed,
                  "after the second click (a disconnect) the port is open or the indicator green");
        else
            judge(second, wasOpen ? "after a reconnect by a double click"
                                  : "after the second click of a double click");
        return;
    }
    // The second click comes from a timer: inside the first click's waits it is refused (the link
    // is busy); after them it toggles once more.
    bool fired = false, busy = false, openThen = false;
    QTimer second;
    second.setSingleShot(true);
    QObject::connect(&second, &QTimer::timeout, this, [&] {
        fired = true;
        busy = form_->st.LinkBusy;
        openThen = form_->ComPort1.connected();
        pressButton("ConnectBtn");
    });
    second.start(gap);
    pressButton("ConnectBtn");
    const bool firedInside = fired;
    if (!firedInside) {
        if (wasOpen)
            Check(!form_->ComPort1.connected(), "after a disconnect the port is open");
        else
            judge(first, "after the first click of a double click");
    }
    QElapsedTimer w;
    w.start();
    while (!fired && w.elapsed() < 2000)
        settle(5);
    Check(fired, "the second click never came");
    if (firedInside && busy) {
        // Refused: the first click's outcome stands.
        steps_ << "   (the second click came inside the first one's waits)";
        if (!wasOpen)
            judge(first, "after a double click whose second click came during the connect");
        return;
    }
    if (openThen)
        Check(!form_->ComPort1.connected() && form_->indicator() == IndicatorRed,
              "after the second click (a disconnect) the port is open or the indicator green");
    else
        judge(expectConnect(lineOf(comboText())), "after the second click of a double click");
}

void Walker::findClick()
{
    const Expect e = expectSearch();
    activateMain();
    note("click Найти");
    pressButton("btnFind");
    // The search speaks at 9600 baud; a pseudo-terminal carries every rate alike.
    judge(e, "after a search");
}

// "Сброс настроек" with the port open: the reset goes out at slot 0's turn; after its echo, with
// the indicator green, the port is closed and opened again.
void Walker::resetClick()
{
    Transmitter* t = openLine();
    // Judged when the device takes the write and echoes it within the poll cycle's wait, with the
    // indicator green: then the reconnect follows.
    const bool judged = t && t->polled() && !t->loseEvery && linked();
    // The reconnect is to the port "Подключиться" names.
    const Expect e = expectConnect(lineOf(comboText()));
    activateMain();
    note("click Сброс настроек");
    expectWrite(0xFF05, 1);
    pressButton("sBitBtn2");
    if (judged)
        judge(e, "after the reset");
}

// "Сброс настроек" while the port is closed, then "Подключиться" to the same port while the reset
// waits: the reset goes out with slot 0's first turn and the connection is made anew after it.
void Walker::resetThenConnect()
{
    Transmitter* t = lineOf(comboText());
    const int after = 100 + pick(300);
    note(QString("click Сброс настроек with the port closed, Подключиться %1 ms later").arg(after));
    expectWrite(0xFF05, 1);
    QString nestedFailure;
    bool connected = false;
    QTimer later;
    later.setSingleShot(true);
    QObject::connect(&later, &QTimer::timeout, this, [&, t] {
        pressButton("ConnectBtn");
        connected = true;
        try {
            judge(expectConnect(t), "after Подключиться while a reset waits");
        } catch (const Failure& f) {
            nestedFailure = f.what;
            // Not connected, the reset would wait for ever: the walk ends here anyway.
            form_->st.Slots[0].WritePending = 0;
        }
    });
    later.start(after);
    activateMain();
    pressButton("sBitBtn2");
    later.stop();
    Check(connected, "the reset returned before the port was connected");
    Check(nestedFailure.isEmpty(), nestedFailure);
    judge(expectConnect(t), "after the reset that waited for the connect");
}

void Walker::chooseLine()
{
    Transmitter* t = chance(70) ? &a_ : &b_;
    activateMain();
    note("pick line " + t->name + " in the port list");
    get<QComboBox>("ComboBox1")->setEditText(t->link);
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
        QTest::mouseClick(
            get<QLineEdit>(field == QLatin1String("DACminEdit") ? "DACmaxEdit" : "DACminEdit"),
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
              QString("Tab from %1 went to %2")
                  .arg(field, QApplication::focusWidget()
                                  ? QApplication::focusWidget()->objectName()
                                  : "nothing"));
        settle(pause);
        if (ok)
            expectWrite(reg, n * 10);
        QTest::keyClick(button, Qt::Key_Return);
    } else {
        note(QString("type \"%1\" into %2, wait %3 ms, click its Применить")
                 .arg(text, field)
                 .arg(pause));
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

// Tab from the 4 mA field over both "Применить" buttons and on, pressing nothing. Then the points
// change at the device: with the focus gone from the fields and their buttons, both fields follow.
void Walker::tabWalk()
{
    activateMain();
    QWidget* at = get<QLineEdit>("DACminEdit");
    QTest::mouseClick(at, Qt::LeftButton);
    QStringList path{"DACminEdit"};
    bool over3 = false, over4 = false;
    for (int i = 0;
         i < 12 && !(over3 && over4 && path.last() != "Button4" && path.last() != "Button3"); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* f = QApplication::focusWidget();
        path << (f ? f->objectName() : QString("nothing"));
        over3 |= path.last() == "Button3";
        over4 |= path.last() == "Button4";
    }
    note("Tab walk: " + path.join(" > "));
    Check(over3 && over4, "Tab from the 4 mA field never reached both Применить buttons");
    Transmitter* t = openLine();
    if (!t || !t->polled() || t->loseEvery || !linked() || form_->st.Slots[0].WritePending)
        return;
    const int min = (pick(400) - 100) * 10, max = (pick(400) + 300) * 10;
    note(QString("at the device on line %1: 4 mA point %2, 20 mA point %3")
             .arg(t->name)
             .arg(min / 10)
             .arg(max / 10));
    t->command(QString("set 0x134 %1").arg(min));
    t->command(QString("set 0x133 %1").arg(max));
    checkShown(*t, "after a Tab walk over both Применить buttons");
}

// The operator looks at the window for a cycle, the focus on no field.
void Walker::look()
{
    focusNeutral();
    Transmitter* t = openLine();
    note("look at the readings for a cycle");
    if (!t || !t->polled() || t->loseEvery || !linked())
        return;
    checkShown(*t, "after a cycle");
}

// Within a poll cycle or two, with no write waiting, the window shows the device's values: the
// reading with the decimal point, the current, both points and the decimal point.
void Walker::checkShown(Transmitter& t, const QString& after)
{
    const QChar sep = QLocale().decimalPoint().at(0);
    QStringList shown, expected;
    QElapsedTimer w;
    w.start();
    do {
        settle(100);
        if (form_->st.Slots[0].WritePending)
            continue;
        if (!form_->ComPort1.connected())
            Fail(after + ": the port closed while the device answers");
        const int places = t.reg(0x21);
        QString reading = QString::number(static_cast<int16_t>(t.reg(0)));
        if (places > 0) {
            if (places >= reading.size())
                reading.prepend(QString(places - reading.size() + 1, '0'));
            reading.insert(reading.size() - places, sep);
        }
        const double mA = 4.0 + t.reg(0x135) * 16.0 / 65536.0;
        QString current = QString::number(mA, 'g', 15).replace('.', sep);
        if (current.indexOf(sep) >= 0)
            current.truncate(current.indexOf(sep) + 1 + 4);
        shown = QStringList{form_->text(Control::ADC_Text), form_->text(Control::ResultText),
                            form_->text(Control::DACminEdit), form_->text(Control::DACmaxEdit),
                            form_->text(Control::PointPosEdit)};
        // A register the device refuses has no value to show: its field is judged only as it
        // is shown (never another register's value).
        expected = QStringList{
            reading, current,
            t.refused == 0x134 ? shown[2]
                               : QString::number(static_cast<int16_t>(t.reg(0x134)) / 10),
            QString::number(static_cast<int16_t>(t.reg(0x133)) / 10), QString::number(places)};
        if (shown == expected)
            return;
    } while (w.elapsed() < CycleWithinMs);
    Fail(after + QString(": the window shows На входе, На выходе, 4 мА, 20 мА, запятая = [%1], "
                         "line %2's device holds [%3]")
                     .arg(shown.join(" | "), t.name, expected.join(" | ")));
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
    switch (pick(3)) {
    case 0:
        note("open Обмен с устройством…");
        form_->N8Click();
        break;
    case 1:
        note("open График…");
        form_->N9Click();
        break;
    default:
        note("close the other windows");
        if (form_->trafficWindow())
            form_->trafficWindow()->close();
        if (form_->chartWindow())
            form_->chartWindow()->close();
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

// ---- the device's side ----

// Someone at the device changes its points, the decimal point or what it measures.
void Walker::settingsAtDevice()
{
    Transmitter* t = openLine() ? openLine() : &a_;
    if (t->otherKind)
        return;
    checkWrites();
    const int min = (pick(300) - 50) * 10, max = (pick(300) + 300) * 10, places = pick(4),
              reading = pick(10000);
    note(QString("at the device on line %1: 4 mA %2, 20 mA %3, decimal point %4, reading %5")
             .arg(t->name)
             .arg(min / 10)
             .arg(max / 10)
             .arg(places)
             .arg(reading));
    t->command(QString("set 0x134 %1").arg(min));
    t->command(QString("set 0x133 %1").arg(max));
    t->command(QString("set 0x21 %1").arg(places));
    t->command(QString("set 0 %1").arg(reading));
}

void Walker::namesAtDevice()
{
    const int which = pick(4);
    a_.names = which == 3 ? FactoryNames : OtherNames[which];
    note("at the device on line A: names " + a_.names.join(','));
    a_.command("names " + a_.names.join(','));
    if (a_.reg(0x130) >= a_.names.size())
        a_.command("set 0x130 0");
}

void Walker::unplug()
{
    const bool wasOpen = openLine() == &a_;
    a_.command("unplug");
    a_.plugged = false;
    // The terminal's number may soon be another process's: the port name leads nowhere now.
    QFile::remove(a_.link);
    a_.changed();
    if (!wasOpen)
        return;
    QElapsedTimer w;
    w.start();
    while (w.elapsed() < LostLineWithinMs &&
           (form_->ComPort1.connected() || form_->indicator() != IndicatorRed))
        settle(10);
    Check(!form_->ComPort1.connected() && form_->indicator() == IndicatorRed,
          QString("%1 ms after the line was lost the port is %2 and the indicator %3")
              .arg(LostLineWithinMs)
              .arg(form_->ComPort1.connected() ? "open" : "closed",
                   form_->indicator() == IndicatorGreen ? "green" : "red"));
}

void Walker::plug()
{
    a_.command("plug");
    a_.plugged = true;
    QFile::remove(a_.link);
    QFile::link(a_.sim.ptyPath(), a_.link);
}

// A's moods, one at a time: each begins, lasts a few steps and ends with the device well again.
void Walker::beginEpisode()
{
    checkWrites();
    static const char* moods[] = {"unplugged",
                                  "silent",
                                  "refusing",
                                  "another kind",
                                  "late",
                                  "just inside the wait",
                                  "just outside the wait",
                                  "one reply in N lost",
                                  "a window slow to repaint",
                                  "a refused register"};
    // Another kind, a device just inside the wait and a lost reply come twice as often: they are
    // where a reply late for one request can pass for the answer to another.
    static const int weights[] = {1, 1, 1, 2, 1, 2, 1, 2, 1, 1};
    int mood = 0;
    for (int r = pick(13); r >= weights[mood]; ++mood)
        r -= weights[mood];
    // Moods that take the link down are short, so that the link is up in most steps.
    const bool down = mood <= 3;
    episodeLeft_ = down ? 2 + pick(3) : 3 + pick(4); // the steps in between: 1 to 3, or 2 to 5
    QString detail;
    switch (mood) {
    case 0:
        unplug();
        break;
    case 1:
        a_.silent = true;
        a_.command("silent on");
        break;
    case 2:
        a_.exceptions = true;
        a_.command("exception on");
        break;
    case 3:
        a_.otherKind = true;
        a_.command("kind ZAT10");
        a_.command("wave off");
        // Late: at 75 ms a reply late for one probe comes within the next probe's wait, at 100 ms
        // just at its end.
        if (chance(50)) {
            a_.delayMs = chance(50) ? 75 : 100;
            a_.command(QString("delay %1").arg(a_.delayMs));
            detail = QString(", %1 ms late").arg(a_.delayMs);
        }
        break;
    case 4: {
        // Up to 200 ms within the poll's wait; from 540 ms later than it, so that each reply would
        // land in the next request's wait.
        static const int delays[] = {100, 200, 100, 600, 540, 900, 1100};
        a_.delayMs = delays[pick(7)];
        a_.command(QString("delay %1").arg(a_.delayMs));
        detail = QString(", %1 ms").arg(a_.delayMs);
        break;
    }
    case 5:
        a_.delayMs = JustInsideMs;
        a_.command(QString("delay %1").arg(a_.delayMs));
        detail = QString(", %1 ms").arg(a_.delayMs);
        break;
    case 6:
        a_.delayMs = JustOutsideMs;
        a_.command(QString("delay %1").arg(a_.delayMs));
        detail = QString(", %1 ms").arg(a_.delayMs);
        break;
    case 7:
        // At most one loss among the identification's ten replies: a LUMO4-20 must still connect.
        a_.loseEvery = 10 + pick(6);
        a_.command(QString("lose %1").arg(a_.loseEvery));
        detail = QString(", N = %1").arg(a_.loseEvery);
        break;
    case 8:
        waits_.slow = true;
        break;
    default:
        // The 4 mA point refused: its exception reply, late or not, must never pass for the
        // refusal or the answer of another request.
        a_.refusedValue = a_.reg(0x134);
        a_.refused = 0x134;
        a_.command("drop 0x134");
        detail = ", 0x0134";
        break;
    }
    episode_ = moods[mood] + detail;
    note(QString("line A: %1 for %2 steps").arg(episode_).arg(episodeLeft_));
    a_.changed();
}

void Walker::endEpisode()
{
    checkWrites();
    note("line A: " + episode_ + " ends, the device well again");
    episode_.clear();
    if (!a_.plugged)
        plug();
    if (a_.silent)
        a_.command("silent off");
    if (a_.exceptions)
        a_.command("exception off");
    if (a_.otherKind) {
        // A device of the right kind again, with factory settings.
        a_.command("kind LUMO4-20");
        a_.command("wave off");
        a_.names = FactoryNames;
    }
    // A late device still owes the replies to what it was asked before: it sends them, in turn,
    // up to its old delay from now, and answers nothing new before them. Well again means
    // owing nothing.
    const int owedMs = a_.delayMs > baseDelay_ ? a_.delayMs + 100 : 0;
    if (a_.delayMs != baseDelay_)
        a_.command(QString("delay %1").arg(baseDelay_));
    if (owedMs)
        settle(owedMs);
    if (a_.loseEvery)
        a_.command("lose 0");
    if (a_.refused >= 0)
        a_.command(QString("set 0x%1 %2").arg(a_.refused, 0, 16).arg(a_.refusedValue));
    a_.refused = -1;
    a_.silent = a_.exceptions = a_.otherKind = false;
    a_.delayMs = baseDelay_;
    a_.loseEvery = 0;
    waits_.slow = false;
    a_.changed();
    // Connected to it all along, the operator sees it well again within a cycle.
    if (openLine() != &a_)
        return;
    QElapsedTimer w;
    w.start();
    while (w.elapsed() < CycleWithinMs && form_->indicator() != IndicatorGreen)
        settle(20);
    Check(form_->indicator() == IndicatorGreen,
          QString("%1 ms after the device on line A answers again the indicator is still red")
              .arg(CycleWithinMs));
}

// ---- checks after every step ----

// Every change of a reading, a point or the decimal point the window shows is noted as it is
// shown, not sampled: a wrong value shown for a moment counts as much as one that stays.
void Walker::watchShownValues()
{
    QObject::connect(form_.get(), &TForm1::shown, this, [this](Control c, const QString& text) {
        if (c == Control::ComboBox1 || text.isEmpty())
            return;
        Transmitter* t = form_->ComPort1.connected() ? openLine() : nullptr;
        if (!t)
            return;
        bool ok = false;
        const int places = form_->text(Control::PointPosEdit).trimmed().toInt(&ok);
        const QString mood = t != &a_             ? QString("line B")
                             : episode_.isEmpty() ? QString("well")
                                                  : episode_.section(',', 0, 0);
        qCDebug(lcOperator) << "shown" << int(c) << text << "line" << t->name << mood;
        shown_.push_back({t, c, text, ok && places > 0 ? places : 0, mood});
    });
}

// Each value shown is one its register held when the device answered a read of it (the
// transmitter's own log), never another register's value.
void Walker::judgeShownValues()
{
    if (shown_.empty())
        return;
    const QChar sep = QLocale().decimalPoint().at(0);
    for (const ShownValue& v : shown_) {
        Answers& answers = answers_[v.line];
        int reg = 0;
        std::function<QString(int)> format;
        switch (v.control) {
        case Control::ADC_Text:
            reg = 0x0000;
            format = [&](int raw) {
                return InsertDecimalPoint(QString::number(int16_t(raw)), v.places)
                    .replace(',', sep);
            };
            break;
        case Control::ResultText:
            reg = 0x0135;
            format = [&](int raw) { return FormatOutputCurrent(raw, sep); };
            break;
        case Control::DACminEdit:
        case Control::DACmaxEdit:
            reg = v.control == Control::DACminEdit ? 0x0134 : 0x0133;
            format = [](int raw) { return QString::number(int16_t(raw) / 10); };
            break;
        default:
            reg = 0x0021;
            format = [](int raw) { return QString::number(raw); };
            break;
        }
        bool found = false;
        for (int pass = 0; pass < 2 && !found; ++pass) {
            if (pass == 1)
                settle(50); // the transmitter's log line may come just after its reply
            answers.update(v.line->log);
            for (int raw : answers.values[reg])
                found |= format(raw) == v.text;
        }
        QStringList held;
        for (int raw : answers.values[reg])
            held << format(raw);
        static const char* captions[] = {"На входе", "На выходе", "4 мА", "20 мА",
                                         "Позиция запятой"};
        Check(found, QString("the window showed %1 in «%2» (line %3, %4), a value register 0x%5 "
                             "of that device was never read as (it was read as: %6)")
                         .arg(v.text, QString::fromUtf8(captions[int(v.control) % 5]), v.line->name,
                              v.mood)
                         .arg(reg, 4, 16, QChar('0'))
                         .arg(held.mid(0, 12).join(" | ")));
        ++stats_.shownInMood[v.mood];
    }
    shown_.clear();
}

// Every write on a line follows an action that asked for it, with its value, on the port it was
// given for; slot 0 holds one write, so a later command replaces one not yet sent, and a write
// goes out once.
void Walker::checkWrites()
{
    for (Transmitter* t : {&a_, &b_}) {
        const QList<LoggedRequest> requests = t->newRequests();
        for (qsizetype i = 0; i < requests.size(); ++i) {
            const LoggedRequest& r = requests[i];
            if (r.frame.mid(3, 2) != QLatin1String("06"))
                continue;
            const int reg = r.frame.mid(5, 4).toInt(nullptr, 16);
            const int value = r.frame.mid(9, 4).toInt(nullptr, 16);
            const QString what = QString("0x%1 = %2").arg(reg, 4, 16, QChar('0')).arg(value);
            auto here = [&](const Asked& w) { return w.port == t->link || !lineOf(w.port); };
            // Slot 0 holds one write: a command replaces the one still waiting there, so a frame
            // carries the latest write asked for before it went out. Of the same write asked for
            // several times, the latest ones belong to the same frames later in the log and to
            // one still waiting in slot 0; this frame answers the one before those.
            const PollSlot& s0 = form_->st.Slots[0];
            qsizetype toCome =
                std::count_if(requests.begin() + i + 1, requests.end(),
                              [&](const LoggedRequest& o) { return o.frame == r.frame; });
            if (s0.WritePending && !s0.WriteSent && s0.WriteRegister == reg &&
                s0.WriteValue == value)
                ++toCome;
            auto it = asked_.end();
            for (auto w = asked_.rbegin(); w != asked_.rend(); ++w) {
                if (w->reg != reg || w->value != value || !here(*w))
                    continue;
                it = std::prev(w.base());
                if (toCome-- == 0)
                    break;
            }
            if (it == asked_.end()) {
                const bool elsewhere =
                    std::any_of(asked_.begin(), asked_.end(),
                                [&](const Asked& w) { return w.reg == reg && w.value == value; });
                Fail(QString("write of %1 reached the transmitter on line %2%3")
                         .arg(what, t->name,
                              elsewhere ? ": it was asked for on the other line"
                                        : ", which no action asked for"));
            }
            if (r.taken && !t->exceptions)
                ++stats_.writesReached;
            // Writes asked for before it on this line were replaced before they went out.
            const auto end = it + 1;
            asked_.erase(std::remove_if(asked_.begin(), end, here), end);
        }
    }
}

void Walker::checkIndicator()
{
    const bool open = form_->ComPort1.connected();
    const bool green = form_->indicator() == IndicatorGreen;
    if (!open) {
        Check(!green, "the port is closed, yet the indicator is green");
        return;
    }
    Transmitter* t = openLine();
    if (!t)
        return;
    if (green)
        Check(t->polled() || t->quietSince.elapsed() < RedWithinMs,
              QString("still green %1 ms after the device on line %2 stopped answering")
                  .arg(t->quietSince.elapsed())
                  .arg(t->name));
    else if (!waits_.slow && t->polledSince.isValid())
        Check(t->polledSince.elapsed() < CycleWithinMs,
              QString("still red %1 ms after the device on line %2 answers again")
                  .arg(t->polledSince.elapsed())
                  .arg(t->name));
    if (green && t->polled())
        ++stats_.linkedSteps;
}

void Walker::checkAfterStep()
{
    // A write waiting in slot 0 is the one the latest writing action asked for.
    const PollSlot& s0 = form_->st.Slots[0];
    if (s0.WritePending && !s0.WriteSent)
        Check(!asked_.empty() && asked_.back().reg == s0.WriteRegister &&
                  asked_.back().value == s0.WriteValue,
              QString("0x%1 = %2 queued for writing, which no action asked for")
                  .arg(s0.WriteRegister, 4, 16, QChar('0'))
                  .arg(s0.WriteValue));
    Check(worstStall_ <= MaxStallMs,
          QString("the window handled no event for %1 ms").arg(worstStall_));
    worstStall_ = 0;
    const PollState& st = form_->st;
    Check(!st.LinkBusy && !st.ExchangeActive, "a command left the link busy");
    checkWrites();
    checkIndicator();
    judgeShownValues();

    // The latest write asked for reaches its device once the link to it has been up for a cycle
    // or two, unless the operator has since moved to another port (where it may be dropped).
    const QString port = form_->ComPort1.port();
    for (Asked& w : asked_)
        w.portChanged |= port != w.port;
    if (!asked_.empty()) {
        Asked& w = asked_.back();
        Transmitter* t = lineOf(w.port);
        const bool up = t && !w.portChanged && !interrupted_ && openLine() == t && linked() &&
                        t->polled() && !t->loseEvery && t->refused < 0;
        if (!up) {
            w.linkUp.invalidate();
        } else if (!w.linkUp.isValid()) {
            w.linkUp.start();
        } else {
            Check(w.linkUp.elapsed() < CycleWithinMs,
                  QString("the write of 0x%1 = %2 asked for on line %3 has not reached it after "
                          "%4 ms with the link up")
                      .arg(w.reg, 4, 16, QChar('0'))
                      .arg(w.value)
                      .arg(t->name)
                      .arg(w.linkUp.elapsed()));
        }
    }
    lastPort_ = port;
}

void Walker::step()
{
    ++stats_.steps;
    interrupted_ = false;
    // A command that never returns would hang here: close the window, which ends every wait, and
    // report it.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    bool stuck = false;
    QObject::connect(&watchdog, &QTimer::timeout, this, [&] {
        stuck = true;
        form_->close();
    });
    watchdog.start(MaxActionMs);
    QString name;
    if (!episode_.isEmpty() && --episodeLeft_ <= 0) {
        name = "end of a mood";
        interrupted_ = true;
        endEpisode();
    } else if (episode_.isEmpty() && chance(8)) {
        name = "a mood";
        interrupted_ = true;
        beginEpisode();
    } else {
        int total = 0;
        for (const Action& a : actions_)
            total += a.possible() ? a.weight : 0;
        int r = pick(total);
        for (const Action& a : actions_) {
            if (!a.possible())
                continue;
            if (r < a.weight) {
                name = a.name;
                static const QStringList linking{
                    "connect", "disconnect", "again and again",     "double click",
                    "find",    "reset",      "reset, then connect", "line",
                    "cable"};
                interrupted_ = linking.contains(name);
                a.act();
                break;
            }
            r -= a.weight;
        }
    }
    watchdog.stop();
    Check(!stuck, QString("\"%1\" did not return within %2 ms").arg(name).arg(MaxActionMs));
    settle(pick(5) * 60);
    checkAfterStep();
}

// Whatever happened, with the device well again "Подключиться" and "Найти" work, the window shows
// the device's values, and the latest write asked for on that line has reached it.
void Walker::finalCheck()
{
    note("end: the device on line A well again, connect to it, then search");
    markStep();
    if (!episode_.isEmpty())
        endEpisode();
    get<QComboBox>("ComboBox1")->setEditText(a_.link);
    if (form_->ComPort1.connected())
        pressButton("ConnectBtn");
    pressButton("ConnectBtn");
    judge(expectConnect(&a_), "at the end, after a connect");
    pressButton("btnFind");
    judge(expectSearch(), "at the end, after a search");
    focusNeutral();
    checkShown(a_, "at the end");
    checkAfterStep();
    if (!asked_.empty()) {
        const Asked& w = asked_.back();
        Check(w.port != a_.link || w.portChanged,
              QString("the write of 0x%1 = %2 asked for on line A never reached it")
                  .arg(w.reg, 4, 16, QChar('0'))
                  .arg(w.value));
    }
}

bool Walker::run(int steps)
{
    const MessageBoxHook previous =
        setMessageBoxHook([this](QMessageBox& box) { messages_ << box.text(); });
    const auto report = [&](const Failure& f) {
        failures_ << f.what;
        fprintf(stderr, "FAIL: seed %llu: %s\n", static_cast<unsigned long long>(seed_),
                qPrintable(f.what));
        fprintf(stderr, "steps taken (replay: lumo-operator --seed %llu --steps %d%s):\n",
                static_cast<unsigned long long>(seed_), steps,
                baseDelay_ ? qPrintable(QString(" --delay-ms %1").arg(baseDelay_)) : "");
        for (const QString& s : steps_)
            fprintf(stderr, "  %s\n", qPrintable(s));
        steps_.clear();
        if (form_) {
            const PollState& st = form_->st;
            fprintf(stderr,
                    "poll state: Timer1 %s, PollCycleActive %d, AwaitingReply %d, CurrentSlot %u, "
                    "ReplyCountdown %d, IdleTicks %u, slot 0 write pending %d sent %d\n",
                    form_->Timer1.enabled() ? "on" : "off", st.PollCycleActive, st.AwaitingReply,
                    st.CurrentSlot, st.ReplyCountdown, st.IdleTicks, st.Slots[0].WritePending,
                    st.Slots[0].WriteSent);
        }
        // The line as the transmitters saw it, last.
        for (const Transmitter* t : {&a_, &b_}) {
            QFile f(t->log);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> lines = f.readAll().split('\n');
            fprintf(stderr, "the end of line %s's log:\n", qPrintable(t->name));
            const qsizetype tail = qEnvironmentVariableIntValue("LUMO_OPERATOR_LOG_LINES");
            for (qsizetype i = std::max<qsizetype>(0, lines.size() - (tail > 0 ? tail : 25));
                 i < lines.size(); ++i)
                fprintf(stderr, "  %s\n", lines.at(i).constData());
        }
    };
    try {
        setUp();
        for (int i = 0; i < steps; ++i) {
            steps_ << QString("-- step %1").arg(i + 1);
            markStep();
            try {
                step();
            } catch (const Failure& f) {
                if (!keepGoing_)
                    throw;
                report(f);
            }
        }
        finalCheck();
    } catch (const Failure& f) {
        report(f);
    }
    fprintf(stderr,
            "  %s: judged %d of %d connects and searches, %d writes reached the device (%d asked "
            "for), the link up in %d of %d steps, %d verdicts eased for a held-back transmitter\n",
            failures_.isEmpty() ? "passed" : "FAILED", stats_.judged, stats_.connects,
            stats_.writesReached, stats_.writesAsked, stats_.linkedSteps, stats_.steps,
            stats_.heldBack);
    QStringList moods;
    for (const auto& [mood, count] : stats_.inMood)
        moods << QString("%1 %2").arg(mood).arg(count);
    if (!moods.isEmpty())
        fprintf(stderr, "  connects to line A judged during its moods: %s\n",
                qPrintable(moods.join(", ")));
    QStringList shown;
    for (const auto& [mood, count] : stats_.shownInMood)
        shown << QString("%1 %2").arg(mood).arg(count);
    fprintf(stderr, "  values shown, each judged as it was shown, by line A's mood: %s\n",
            qPrintable(shown.join(", ")));
    heartbeat_.stop();
    if (form_) {
        form_->observers().remove(&waits_);
        form_->close();
        form_.reset();
    }
    setMessageBoxHook(previous);
    return failures_.isEmpty();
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
    bool quiet = false, keepGoing = false;
    int minJudged = 0, minWrites = 0, minLinked = 0;
    Bounds bounds = DefaultBounds;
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
        } else if (a == "--keep-going") {
            keepGoing = true;
        } else if (a == "--min-judged") {
            minJudged = next.toInt(), ++i;
        } else if (a == "--min-writes") {
            minWrites = next.toInt(), ++i;
        } else if (a == "--min-linked") {
            minLinked = next.toInt(), ++i;
        } else if (a == "--in-time-ms") {
            bounds.inTimeMs = next.toInt(), ++i;
        } else if (a == "--late-ms") {
            bounds.lateMs = next.toInt(), ++i;
        } else {
            fprintf(stderr, "usage: lumo-operator [--seed N] [--steps N] [--delay-ms N] "
                            "[--minutes M] [--quiet] [--keep-going] [--min-judged N] "
                            "[--min-writes N] [--min-linked PERCENT] [--in-time-ms N] "
                            "[--late-ms N]\n");
            return 2;
        }
    }
    const bool glib = QByteArray(QAbstractEventDispatcher::instance()->metaObject()->className())
                          .contains("Glib");
    QElapsedTimer clock;
    clock.start();
    int runs = 0, failed = 0;
    Stats total;
    do {
        fprintf(stderr,
                "seed %llu, %d steps, device delay %d ms, %s event loop; a reply within %d ms is "
                "in time, from %d ms late\n",
                static_cast<unsigned long long>(seed), steps, delayMs, glib ? "GLib's" : "Qt's",
                bounds.inTimeMs, bounds.lateMs);
        Walker walker(seed, delayMs, quiet, keepGoing, bounds);
        ++runs;
        bool ok = walker.run(steps);
        const Stats& s = walker.stats();
        // A walk that judged too little proves nothing.
        if (s.judged < minJudged || s.writesReached < minWrites ||
            s.linkedSteps * 100 < minLinked * s.steps) {
            fprintf(stderr,
                    "FAIL: seed %llu judged too little: at least %d judged connects, %d writes "
                    "reached and the link up in %d %% of the steps are wanted\n",
                    static_cast<unsigned long long>(seed), minJudged, minWrites, minLinked);
            ok = false;
        }
        failed += !ok;
        total.judged += s.judged, total.connects += s.connects;
        total.writesReached += s.writesReached, total.writesAsked += s.writesAsked;
        total.linkedSteps += s.linkedSteps, total.steps += s.steps;
        seed = seeded ? seed + 1 : std::random_device{}();
    } while (minutes > 0 && clock.elapsed() < minutes * 60000 && (failed == 0 || keepGoing));
    printf("operator: %d passed, %d failed; judged %d of %d connects and searches, %d writes "
           "reached the device, the link up in %d of %d steps\n",
           runs - failed, failed, total.judged, total.connects, total.writesReached,
           total.linkedSteps, total.steps);
    return failed == 0 ? 0 : 1;
}

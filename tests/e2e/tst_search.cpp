// The device search over pseudo-terminals handed in as the port list.
#include "session/DeviceSearch.h"
#include "support/Fixture.h"
#include "support/SimBench.h"
#include "support/SimProcess.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace lumo;
using namespace lumo::test;

namespace {

constexpr int Wait = 5000;

struct FakeSearchWindow : SearchWindow {
    QString caption, label;
    QStringList labels;
    bool visible = false;
    int shown = 0;
    void setCaption(const QString& c) override { caption = c; }
    void setLabel(const QString& t) override { label = t, labels << t; }
    void showSearch() override { visible = true, ++shown; }
    void hideSearch() override { visible = false; }
};

// A transmitter on a line named `path`: a link to its pseudo-terminal, so that the order the
// search tries the lines in (by name) is the order they were added, whatever numbers the system
// gave the terminals (/dev/pts/10 sorts before /dev/pts/9).
struct Transmitter {
    SimProcess sim;
    QString log;
    QString path;
    Transmitter(const QString& logPath, const QString& linkPath, QStringList args)
        : log(logPath), path(linkPath)
    {
        if (!sim.start(args << "--log" << logPath))
            qFatal("%s", qPrintable(sim.errorText()));
        if (!QFile::link(sim.ptyPath(), path))
            qFatal("cannot link %s", qPrintable(path));
    }
    QStringList requests() const { return ReceivedRequests(log); }
};

struct Search : LiveCore {
    QTemporaryDir dir;
    std::vector<std::unique_ptr<Transmitter>> devices;
    QStringList ports;
    FakeSearchWindow window;
    int initialisations = 0;
    SearchHooks hooks{window, [] { return true; }, [this] { initialise(); }};

    Search()
    {
        wire();
        layOutSlots(10);
        port.setPortListSource([this] { return ports; });
    }
    Transmitter& add(QStringList args)
    {
        const QString n = QString::number(devices.size());
        devices.push_back(std::make_unique<Transmitter>(dir.filePath("sim" + n + ".log"),
                                                        dir.filePath("line" + n), args));
        ports << devices.back()->path;
        return *devices.back();
    }
    // What the window initialisation does to the core.
    void initialise()
    {
        ++initialisations;
        st.AwaitingReply = false;
        timer1.setEnabled(false);
        layOutSlots(10);
        view.setPortNames(port.enumComPorts());
        view.setText(Control::ComboBox1, port.port());
        packet.setStopString("\n");
    }
    void run() { btnFindClick(ctx, hooks); }
};

const QString ProbeA = ":FF0300000001FD";
const QString ProbeB = ":010300000001FB";
const QString IdAt1 = ":010307100001E4";

} // namespace

class TestSearch : public QObject {
    Q_OBJECT
private slots:
    void foundOnSecondPortConnectsAndPolls();
    void foundOnlyByProbeB();
    void lateDeviceIsPassedOverForTheNextLine();
    void otherKindIsPassedOver();
    void noDeviceProbesEveryCandidate();
    void noPortAtAll();
    void portThatCannotBeOpenedIsSkipped();
};

void TestSearch::foundOnSecondPortConnectsAndPolls()
{
    Search s;
    Transmitter& silent = s.add({"--silent"});
    Transmitter& device = s.add({});
    s.run();

    QCOMPARE(silent.requests(), QStringList({ProbeA, ProbeB}));
    const QStringList got = device.requests();
    // Probe A and the identification, the identification again, then the connect command.
    QCOMPARE(got.mid(0, 5), QStringList({ProbeA, IdAt1, IdAt1, IdAt1, ":010302000002F8"}));
    QCOMPARE(s.window.caption, QString("Поиск устройства"));
    QVERIFY(!s.window.visible);
    QCOMPARE(s.window.labels,
             QStringList({silent.path + "@9600", device.path + "@9600"}));
    QVERIFY(s.port.connected());
    QCOMPARE(s.port.baudRate(), 9600);
    QCOMPARE(s.view.text(Control::ComboBox1), device.path);
    QCOMPARE(s.view.image, IndicatorGreen);
    QCOMPARE(s.initialisations, 1);
    QVERIFY(!s.st.ExchangeActive);

    // The poll cycle runs after the search: the requests go on and the values appear.
    QVERIFY(s.timer1.enabled());
    const int before = device.requests().size();
    QTRY_VERIFY_WITH_TIMEOUT(device.requests().size() > before + 5, Wait);
    QTRY_VERIFY_WITH_TIMEOUT(!s.view.text(Control::DACmaxEdit).isEmpty(), Wait);
}

void TestSearch::foundOnlyByProbeB()
{
    Search s;
    Transmitter& device = s.add({"--no-broadcast"});
    s.run();
    // Probe A went unanswered, so a late reply to it could still come and fit probe B: probe B is
    // asked once more on a quiet line before the identification.
    QCOMPARE(device.requests().mid(0, 4), QStringList({ProbeA, ProbeB, ProbeB, IdAt1}));
    QVERIFY(s.port.connected());
    QCOMPARE(s.view.image, IndicatorGreen);
}

// A transmitter answering 75 ms late is silent to the search, but its reply to probe A comes during
// probe B's wait and fits probe B (address 1, one register). It must not stop the search there:
// the next line, with a device that answers in time, is found and connected.
void TestSearch::lateDeviceIsPassedOverForTheNextLine()
{
    Search s;
    Transmitter& late = s.add({"--delay-ms", "75"});
    Transmitter& device = s.add({"--address", "7"});
    s.run();
    QVERIFY2(!late.requests().contains(IdAt1), qPrintable(late.requests().join(' ')));
    QVERIFY(!device.requests().isEmpty());
    QVERIFY(s.port.connected());
    QCOMPARE(s.view.text(Control::ComboBox1), device.path);
    QCOMPARE(s.view.image, IndicatorGreen);
}

void TestSearch::otherKindIsPassedOver()
{
    Search s;
    Transmitter& other = s.add({"--kind", "ZAT10", "--address", "5"});
    Transmitter& silent = s.add({"--silent"});
    s.run();
    const QStringList got = other.requests();
    QCOMPARE(got.first(), ProbeA);
    QCOMPARE(got.last(), ProbeB); // after the identification said ZAT10
    QCOMPARE(silent.requests(), QStringList({ProbeA, ProbeB}));
    QVERIFY(!s.port.connected());
    QCOMPARE(s.view.image, IndicatorRed);
}

void TestSearch::noDeviceProbesEveryCandidate()
{
    Search s;
    for (int i = 0; i < 3; ++i)
        s.add({"--silent"});
    QElapsedTimer t;
    t.start();
    s.run();
    const qint64 ms = t.elapsed();
    for (const auto& d : s.devices)
        QCOMPARE(d->requests(), QStringList({ProbeA, ProbeB}));
    QVERIFY(!s.port.connected());
    QCOMPARE(s.port.port(), s.ports.last()); // the last candidate tried
    QCOMPARE(s.port.baudRate(), 9600);
    QCOMPARE(s.initialisations, 1);
    // 90 ms pause and two 50 ms waits per candidate.
    qInfo("search over 3 silent candidates: %lld ms", ms);
    QVERIFY(ms >= 3 * 180 && ms < 3 * 190 + 1000);
}

void TestSearch::noPortAtAll()
{
    Search s;
    s.run();
    QCOMPARE(s.window.shown, 1);
    QVERIFY(!s.window.visible);
    QVERIFY(s.window.labels.isEmpty());
    QCOMPARE(s.initialisations, 1);
    QVERIFY(!s.st.ExchangeActive);
}

void TestSearch::portThatCannotBeOpenedIsSkipped()
{
    Search s;
    s.ports << "/dev/lumo-no-such-port";
    Transmitter& device = s.add({});
    s.run();
    QCOMPARE(s.window.labels.first(), QString("/dev/lumo-no-such-port@9600"));
    QCOMPARE(device.requests().first(), ProbeA);
    QVERIFY(s.port.connected());
}

QTEST_GUILESS_MAIN(TestSearch)
#include "tst_search.moc"

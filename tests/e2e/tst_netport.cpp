// The transmitter reached through a serial device server, each server started here on 127.0.0.1:
// Debian's ser2net in front of the simulator's line, raw and telnet(rfc2217), and the RFC 2217
// server that Python's serial library ships. lumo-cli's commands and the window through them, the
// search at a speed only the server can set, and a server that goes away, never answers, or is
// not there at all.
#include "app/TForm1.h"
#include "poll/Observer.h"
#include "support/Ser2net.h"
#include "support/SimProcess.h"
#include "ui/Messages.h"
#include "ui/TMessageForm.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace lumo;
using namespace lumo::test;

namespace {

constexpr int Wait = 8000;
const QString PyServer = QStringLiteral("/usr/share/doc/python3-serial/examples/rfc2217_server.py");

// Python's RFC 2217 server. It cannot serve a pseudo-terminal itself (it sets the modem lines a
// pty does not have, and gives up), so it reaches the line through a raw ser2net accepter.
struct PythonServer {
    QProcess process;
    quint16 port = 0;

    bool start(const QString& serialUrl)
    {
        port = FreePort();
        process.start("/usr/bin/python3", {PyServer, "-p", QString::number(port), serialUrl});
        if (!process.waitForStarted())
            return false;
        QByteArray log;
        QElapsedTimer t;
        t.start();
        while (!log.contains("TCP/IP port") && t.elapsed() < 10000) {
            process.waitForReadyRead(100);
            log += process.readAllStandardError();
        }
        return log.contains("TCP/IP port");
    }
    ~PythonServer()
    {
        process.kill();
        process.waitForFinished();
    }
    QString name() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(port); }
};

struct Run {
    int code = -1;
    QString out, err;
    qint64 ms = 0;
};

// lumo-cli with the arguments. The reply time-out is 500 ms unless given: a loaded machine may
// take longer than the window's 50 ms to pass a reply through a server and back.
Run Cli(QStringList args, const std::function<void(QProcess&)>& during = {})
{
    if (!args.contains("--timeout-ms"))
        args = QStringList{"--timeout-ms", "500"} + args;
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral(LUMO_CLI_BINARY), args);
    if (!p.waitForStarted(5000))
        return {};
    if (during)
        during(p);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
    }
    Run r;
    r.ms = t.elapsed();
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString Show(const Run& r)
{
    return QStringLiteral("exit %1 after %2 ms\nstdout:\n%3\nstderr:\n%4")
        .arg(r.code)
        .arg(r.ms)
        .arg(r.out, r.err);
}

// A transmitter and the servers in front of it; `via` picks the port name to use.
struct Line {
    SimProcess sim;
    Ser2net ser2net;
    std::unique_ptr<PythonServer> python;
    QString port;

    bool start(const QString& via, const QStringList& simArgs = {},
               const QString& rawSpeed = "115200n81")
    {
        if (!sim.start(simArgs) || !ser2net.start(sim.ptyPath(), rawSpeed))
            return false;
        if (via == "raw") {
            port = ser2net.rawName();
        } else if (via == "rfc2217") {
            port = ser2net.telnetName();
        } else {
            python = std::make_unique<PythonServer>();
            if (!python->start(ser2net.rawName()))
                return false;
            port = python->name();
        }
        return true;
    }
    int reg(const char* r) { return sim.query(QStringLiteral("get %1").arg(r)).toInt(); }
    // Python's server takes the next connection only once its reader has timed out on the line,
    // up to 3 s after the last one ended.
    void settle()
    {
        if (python)
            QTest::qWait(4000);
    }
};

void AddServers()
{
    QTest::addColumn<QString>("via");
    QTest::newRow("ser2net raw") << "raw";
    QTest::newRow("ser2net rfc2217") << "rfc2217";
    QTest::newRow("python rfc2217") << "python";
}

// What the window's observer hears of the port.
struct PortEvents : Observer {
    QList<QPair<PortEvent, QString>> events;
    void portEvent(PortEvent e, const QString& port, qint32) override { events.append({e, port}); }
    int count(PortEvent e) const
    {
        return int(std::count_if(events.begin(), events.end(),
                                 [e](const auto& p) { return p.first == e; }));
    }
};

} // namespace

class TestNetPort : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cliCommandsThroughAServer_data() { AddServers(); }
    void cliCommandsThroughAServer();
    void searchSetsTheSpeedOnlyOverRfc2217();
    void serverStoppedMidPollIsALostLine_data();
    void serverStoppedMidPollIsALostLine();
    void serverThatNeverAnswers_data();
    void serverThatNeverAnswers();
    void nobodyListening_data();
    void nobodyListening();
    void windowThroughAServer_data();
    void windowThroughAServer();
};

void TestNetPort::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable("ser2net", {"/usr/sbin", "/usr/bin"}).isEmpty() ||
                 QFile::exists("/usr/sbin/ser2net"),
             "ser2net is missing: scripts/deps.sh test installs it");
    QVERIFY2(QFile::exists(PyServer), "python3-serial's examples are missing");
}

void TestNetPort::cliCommandsThroughAServer()
{
    QFETCH(QString, via);
    Line l;
    QVERIFY(l.start(via));

    Run r = Cli({"-p", l.port, "read", "--verbose"});
    QVERIFY2(r.code == 0 && r.out.contains("20 мА: 100") && r.out.contains("Режим входа: 0 (4-20)"),
             qPrintable(Show(r)));
    // Raw TCP says once that the speed is the server's.
    QCOMPARE(r.err.count("скорость не задаётся"), via == "raw" ? 1 : 0);

    l.settle();
    r = Cli({"-p", l.port, "set", "20ma", "250"});
    QVERIFY2(r.code == 0 && r.out.contains("20 мА: 250 (записано)"), qPrintable(Show(r)));
    QCOMPARE(l.reg("0x0133"), 2500);

    QTemporaryDir dir;
    const QString file = dir.filePath("bench.ini");
    l.settle();
    r = Cli({"-p", l.port, "save", file});
    QVERIFY2(r.code == 0, qPrintable(Show(r)));
    QVERIFY(l.sim.command("set 0x0133 3000"));
    l.settle();
    r = Cli({"-p", l.port, "load", file});
    QVERIFY2(r.code == 0 && r.out.contains("20 мА: 300 -> 250"), qPrintable(Show(r)));
    QCOMPARE(l.reg("0x0133"), 2500);

    // The search closes the port when it has found the transmitter and opens it again at once to
    // connect; Python's server takes that second connection too late (see settle()).
    if (l.python)
        return;
    r = Cli({"search", l.port});
    QVERIFY2(r.code == 0 && r.out.startsWith(l.port + ": LUMO4-20, 9600 бод"), qPrintable(Show(r)));

    // The other commands, each checked in the transmitter.
    r = Cli({"-p", l.port, "identify"});
    QVERIFY2(r.code == 0 && r.out.contains("LUMO4-20"), qPrintable(Show(r)));
    const struct {
        QStringList args;
        const char* reg;
        int value;
    } writes[] = {{{"set", "4ma", "12"}, "0x0134", 120},
                  {{"set", "point", "2"}, "0x0021", 2},
                  {{"set", "mode", "0-10"}, "0x0130", 3},
                  {{"reset"}, "0x0133", 1000}};
    for (const auto& w : writes) {
        r = Cli(QStringList{"-p", l.port} + w.args);
        QVERIFY2(r.code == 0, qPrintable(Show(r)));
        QCOMPARE(l.reg(w.reg), w.value);
    }
}

void TestNetPort::searchSetsTheSpeedOnlyOverRfc2217()
{
    // The transmitter answers at 9600 only; ser2net keeps the line at 115200 until told.
    Line l;
    QVERIFY(l.start("rfc2217", {"--baud", "9600"}));
    Run r = Cli({"search", l.ser2net.telnetName()});
    QVERIFY2(r.code == 0 && r.out.contains("9600 бод"), qPrintable(Show(r)));
    r = Cli({"-p", l.ser2net.telnetName(), "--baud", "9600", "read"});
    QVERIFY2(r.code == 0, qPrintable(Show(r)));
    // A raw connection cannot: the same search finds nothing.
    r = Cli({"search", l.ser2net.rawName()});
    QVERIFY2(r.code == 3, qPrintable(Show(r)));
}

void TestNetPort::serverStoppedMidPollIsALostLine_data()
{
    QTest::addColumn<QString>("via");
    QTest::newRow("ser2net raw") << "raw";
    QTest::newRow("ser2net rfc2217") << "rfc2217";
}

void TestNetPort::serverStoppedMidPollIsALostLine()
{
    QFETCH(QString, via);
    Line l;
    QVERIFY(l.start(via));
    QElapsedTimer stopped;
    const Run r = Cli({"-p", l.port, "watch", "--interval", "0"}, [&](QProcess& p) {
        QByteArray out;
        while (out.count('\n') < 3 && p.waitForReadyRead(5000))
            out += p.peek(4096);
        l.ser2net.stop();
        stopped.start();
    });
    // As a pulled adapter: exit 3 with the reason, soon, not a loop on a dead connection.
    QVERIFY2(r.code == 3 && r.err.contains("потеряна"), qPrintable(Show(r)));
    QVERIFY2(stopped.elapsed() < 3000, qPrintable(Show(r)));
}

void TestNetPort::serverThatNeverAnswers_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    // Raw: the connection is the line, and nothing answers on it.
    QTest::newRow("raw") << "socket" << 3 << "не отвечает";
    // RFC 2217: the server never takes up the option, so the port cannot be configured.
    QTest::newRow("rfc2217") << "rfc2217" << 2 << "не ответил на согласование RFC 2217";
}

void TestNetPort::serverThatNeverAnswers()
{
    QFETCH(QString, scheme);
    QFETCH(int, code);
    QFETCH(QString, says);
    QTcpServer mute;
    QVERIFY(mute.listen(QHostAddress::LocalHost, 0));
    const QString port = QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(mute.serverPort());
    QProcess cli;
    cli.start(QStringLiteral(LUMO_CLI_BINARY), {"-p", port, "read"});
    QElapsedTimer t;
    t.start();
    // Accepted by the kernel's backlog; the test's own loop takes the connection.
    QTRY_VERIFY_WITH_TIMEOUT(cli.state() == QProcess::NotRunning, 10000);
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    QVERIFY2(cli.exitCode() == code && err.contains(says), qPrintable(err));
    QVERIFY(t.elapsed() < 6000);
}

void TestNetPort::nobodyListening_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::newRow("raw") << "socket";
    QTest::newRow("rfc2217") << "rfc2217";
}

void TestNetPort::nobodyListening()
{
    QFETCH(QString, scheme);
    const QString port = QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(FreePort());
    const Run r = Cli({"-p", port, "read"});
    QVERIFY2(r.code == 2 && r.err.contains(port) && r.err.contains("refused"), qPrintable(Show(r)));
}

void TestNetPort::windowThroughAServer_data()
{
    QTest::addColumn<QString>("via");
    QTest::newRow("ser2net raw") << "raw";
    QTest::newRow("ser2net rfc2217") << "rfc2217";
}

void TestNetPort::windowThroughAServer()
{
    QFETCH(QString, via);
    Line l;
    QVERIFY(l.start(via));
    QTemporaryDir dir;
    TForm1 form;
    form.setSettingsFilePath(dir.filePath("lumo.INI"));
    form.ComPort1.setPortListSource([] { return QStringList{}; });
    form.MessageForm = new TMessageForm(&form);
    QStringList shown;
    const auto previous = setMessageBoxHook([&](QMessageBox& box) { shown << box.text(); });
    const auto restore = qScopeGuard([&] { setMessageBoxHook(previous); });
    PortEvents events;
    form.observers().add(&events);
    form.show();
    form.FormActivate();

    auto* combo = form.findChild<QComboBox*>("ComboBox1");
    auto* button = form.findChild<QPushButton*>("ConnectBtn");
    combo->setEditText(l.port);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(form.indicator(), IndicatorGreen);
    QCOMPARE(form.findChild<QComboBox*>("InputModeCB")->count(), 6);
    QTRY_COMPARE_WITH_TIMEOUT(form.findChild<QLineEdit*>("DACmaxEdit")->text(), QString("100"),
                              Wait);
    // The traffic names the port as written; raw TCP says once that the speed is the server's.
    QVERIFY(!events.events.isEmpty());
    QCOMPARE(events.events.first(), qMakePair(PortEvent::Opened, l.port));
    QCOMPARE(events.count(PortEvent::BaudNotSet), via == "raw" ? 1 : 0);

    // The server goes: closed once, red, and nothing more happens on the port.
    l.ser2net.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!form.ComPort1.connected(), Wait);
    QTRY_COMPARE_WITH_TIMEOUT(form.indicator(), IndicatorRed, Wait);
    QTest::qWait(500);
    QCOMPARE(events.count(PortEvent::Lost), 1);
    QCOMPARE(events.count(PortEvent::Opened), 1);
    QCOMPARE(events.events.last().first, PortEvent::Lost);
    QVERIFY(shown.isEmpty());

    // Pressed again while nobody listens: the local port's message.
    QTest::mouseClick(button, Qt::LeftButton);
    if (form.ComPort1.connected()) // the first press only closed what was left
        QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(shown, QStringList{"Ошибка открытия последовательного порта!"}, Wait);
    QVERIFY(!form.ComPort1.connected());
    form.observers().remove(&events);
}

QTEST_MAIN(TestNetPort)
#include "tst_netport.moc"

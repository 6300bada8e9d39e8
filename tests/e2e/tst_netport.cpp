// The transmitter reached through a serial device server, each server started here on 127.0.0.1:
// Debian's ser2net in front of the simulator's line, raw and telnet(rfc2217), and the RFC 2217
// server that Python's serial library ships. lumo-cli's commands and the window through them, the
// search at a speed only the server can set, and a server that goes away, never answers, or is
// not there at all.
#include "app/TForm1.h"
#include "poll/Observer.h"
#include "support/Ser2net.h"
#include "support/SimProcess.h"
#include "transport/AnyComPort.h"
#include "transport/ComDataPacket.h"
#include "transport/NetPortName.h"
#include "ui/Messages.h"
#include "ui/TMessageForm.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <qpa/qwindowsysteminterface.h>

#include <csignal>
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

// netpeer.py: a server that misbehaves in the way its mode says.
struct Peer {
    QProcess process;
    QTemporaryDir dir;
    quint16 port = 0;

    bool start(const QStringList& args)
    {
        const QString file = dir.filePath("port");
        process.start(
            "/usr/bin/python3",
            QStringList{QStringLiteral(LUMO_SOURCE_DIR "/tests/support/netpeer.py"), file} + args);
        QElapsedTimer t;
        t.start();
        while (!QFile::exists(file) && t.elapsed() < 5000)
            QTest::qWait(20);
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        port = quint16(f.readAll().toUInt());
        return port != 0;
    }
    ~Peer()
    {
        process.kill();
        process.waitForFinished();
    }
    QString name(const char* scheme) const
    {
        return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(scheme)).arg(port);
    }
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
    void serverConfirmsAnotherSpeed();
    void serverClosingIsNoSilentDevice_data();
    void serverClosingIsNoSilentDevice();
    void lookupThatNeverAnswers_data();
    void lookupThatNeverAnswers();
    void repliesThroughSer2netAreNotHeldBack();
    void serverThatLosesPowerIsFound_data();
    void serverThatLosesPowerIsFound();
    void floodDoesNotHoldUpAnInterrupt_data();
    void floodDoesNotHoldUpAnInterrupt();
    void windowSaysWhyANetworkPortDoesNotOpen_data();
    void windowSaysWhyANetworkPortDoesNotOpen();
    void windowKeepsTheTypedNetworkPortAfterAFailedSearch();
    void windowIgnoresClicksDuringAnOpen();
    void exitDuringAnOpenEndsIt();
    void windowWaitsTheRoundTripOfAFarServer_data();
    void windowWaitsTheRoundTripOfAFarServer();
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
    // connect; Python's server mostly takes that second connection too late (see settle()): the
    // port, not the device, is what failed. On a slow machine the search may take long enough
    // for the server to be ready again, and the transmitter is found.
    l.settle();
    r = Cli({"search", l.port});
    if (l.python) {
        const bool portFailed =
            r.code == 2 &&
            r.err.contains("LUMO4-20 ответил при поиске, но порт " + l.port + " не открывается");
        const bool found = r.code == 0 && r.out.startsWith(l.port + ": LUMO4-20, 9600 бод");
        QVERIFY2(portFailed || found, qPrintable(Show(r)));
        return;
    }
    // Over raw TCP the speed is the server's, whatever the search asked for: in the result and in
    // every line --verbose adds, which name no speed of their own for it.
    const QString speed = via == "raw" ? "скорость сервера" : "9600 бод";
    QVERIFY2(r.code == 0 && r.out.startsWith(l.port + ": LUMO4-20, " + speed), qPrintable(Show(r)));
    l.settle();
    r = Cli({"search", "--verbose", l.port});
    QVERIFY2(r.code == 0 && r.out.startsWith(l.port + ": LUMO4-20, " + speed), qPrintable(Show(r)));
    const QRegularExpression speedNamed("@9600\\b|opened \"[^\"]*\" 9600\\b");
    if (via == "raw")
        QVERIFY2(!r.err.contains(speedNamed) && r.err.contains(l.port + " (скорость сервера)"),
                 qPrintable(Show(r)));
    else
        QVERIFY2(r.err.contains(l.port + "@9600") && r.err.contains(speedNamed), qPrintable(Show(r)));
    r = Cli({"search", "--json", l.port});
    const QJsonObject found = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QVERIFY2(r.code == 0 && found.value("found").toBool(), qPrintable(Show(r)));
    QCOMPARE(found.value("baud"), via == "raw" ? QJsonValue(QJsonValue::Null) : QJsonValue(9600));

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
    QVERIFY2(r.code == 2 && r.err.contains(port) && r.err.contains("в соединении отказано"),
             qPrintable(Show(r)));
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

    // Pressed again while nobody listens: the port's message, and why.
    QTest::mouseClick(button, Qt::LeftButton);
    if (form.ComPort1.connected()) // the first press only closed what was left
        QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, Wait);
    QVERIFY2(shown.first().startsWith("Ошибка открытия последовательного порта!\nв соединении "
                                      "отказано"),
             qPrintable(shown.first()));
    QVERIFY(!form.ComPort1.connected());
    form.observers().remove(&events);
}

namespace {

// The main window on its own settings file, with the local ports given, its message boxes
// caught.
struct Window {
    QTemporaryDir dir;
    TForm1 form;
    QStringList shown;
    MessageBoxHook previous;

    explicit Window(const QStringList& serialPorts = {})
    {
        form.setSettingsFilePath(dir.filePath("lumo.INI"));
        form.ComPort1.setPortListSource([serialPorts] { return serialPorts; });
        form.MessageForm = new TMessageForm(&form);
        previous = setMessageBoxHook([this](QMessageBox& box) { shown << box.text(); });
        form.show();
        QApplication::setActiveWindow(&form);
        form.FormActivate();
    }
    ~Window() { setMessageBoxHook(previous); }
    QComboBox* box() { return form.findChild<QComboBox*>("ComboBox1"); }
    QPushButton* button(const char* name) { return form.findChild<QPushButton*>(name); }
    // Types the name into the port box as an operator does.
    void type(const QString& name)
    {
        box()->lineEdit()->setFocus();
        box()->lineEdit()->selectAll();
        QTest::keyClicks(box()->lineEdit(), name);
    }
    // Clicks the button, which takes the focus as a mouse press gives it.
    void click(const char* name)
    {
        button(name)->setFocus(Qt::MouseFocusReason);
        QTest::mouseClick(button(name), Qt::LeftButton);
    }
};

// Runs `script` with sh in a user, network and mount namespace of its own; false when the system
// does not allow one.
bool InNamespace(QProcess& p, const QString& script)
{
    QProcess probe;
    probe.start("unshare", {"-Urnm", "true"});
    if (!probe.waitForFinished(5000) || probe.exitCode() != 0)
        return false;
    p.start("unshare", {"-Urnm", "--fork", "/bin/sh", "-c", script});
    return p.waitForStarted(5000);
}

} // namespace

void TestNetPort::serverConfirmsAnotherSpeed()
{
    Peer peer;
    QVERIFY(peer.start({"speed", "9600"}));
    const Run r = Cli({"-p", peer.name("rfc2217"), "read"});
    // The line would run at 9600 while the tool believed 115200: the port does not open.
    QVERIFY2(r.code == 2 && r.err.contains("9600 бод вместо 115200 бод"), qPrintable(Show(r)));
    QVERIFY2(!r.err.contains("не отвечает"), qPrintable(Show(r)));
}

void TestNetPort::serverClosingIsNoSilentDevice_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    // Another client holds ser2net's port: it says so and closes.
    QTest::newRow("ser2net busy, raw") << "busy raw" << 2 << "«Port already in use»";
    QTest::newRow("ser2net busy, rfc2217") << "busy rfc2217" << 2 << "«Port already in use»";
    // The server goes half-way through a reply.
    QTest::newRow("closed in a reply") << "halfclose" << 3 << "закрыл соединение";
}

void TestNetPort::serverClosingIsNoSilentDevice()
{
    QFETCH(QString, how);
    QFETCH(int, code);
    QFETCH(QString, says);
    Line l;
    Peer peer;
    QTcpSocket holder;
    QString port;
    if (how == "halfclose") {
        QVERIFY(peer.start({"halfclose"}));
        port = peer.name("socket");
    } else {
        QVERIFY(l.start(how.endsWith("raw") ? "raw" : "rfc2217"));
        port = l.port;
        const auto target = ParseNetPortName(port);
        holder.connectToHost(QHostAddress::LocalHost, target->port);
        QVERIFY(holder.waitForConnected(3000));
        QTest::qWait(200);
    }
    const Run r = Cli({"-p", port, "read"});
    QVERIFY2(r.code == code && r.err.contains(says) &&
                 r.err.contains(port.mid(port.indexOf("127"))),
             qPrintable(Show(r)));
    QVERIFY2(!r.err.contains("не отвечает"), qPrintable(Show(r)));
    QVERIFY2(r.ms < 5000, qPrintable(Show(r)));
}

void TestNetPort::lookupThatNeverAnswers_data()
{
    QTest::addColumn<bool>("interrupt");
    QTest::newRow("waited out") << false;
    QTest::newRow("Ctrl+C") << true;
}

// A resolver that never answers (a name server on 127.0.0.1 that takes the question and keeps
// quiet): the open fails within its 3 s, or ends at Ctrl+C, and the program ends with it.
void TestNetPort::lookupThatNeverAnswers()
{
    QFETCH(bool, interrupt);
    QTemporaryDir dir;
    QFile conf(dir.filePath("resolv.conf"));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write("nameserver 127.0.0.1\noptions timeout:30 attempts:5\n");
    conf.close();
    // A shell starts a background job with INT ignored, and the program keeps a signal ignored
    // as it found it (as after nohup): the job gets INT at its default, as a terminal gives it.
    const QString script =
        QStringLiteral(
            "ip link set lo up || exit 97\n"
            "python3 -c 'import socket,time\n"
            "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM); s.bind((\"127.0.0.1\",53))\n"
            "time.sleep(120)' & resolver=$!\n"
            "mount --bind '%1' /etc/resolv.conf || exit 97\n"
            "sleep 0.3\n"
            "start=$(date +%s%N)\n"
            "env --default-signal=INT '%2' -p socket://lumo-transmitter.example:4001 read & "
            "cli=$!\n"
            "%3\n"
            "wait $cli; code=$?\n"
            "echo \"exit $code after $((($(date +%s%N) - start) / 1000000)) ms\"\n"
            "kill $resolver\n")
            .arg(conf.fileName(), QStringLiteral(LUMO_CLI_BINARY),
                 interrupt ? QStringLiteral("sleep 1; kill -INT $cli") : QString());
    QProcess p;
    if (!InNamespace(p, script))
        QSKIP("no user namespaces here: a resolver that never answers cannot be set up");
    QVERIFY(p.waitForFinished(30000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    if (p.exitCode() == 97)
        QSKIP("the namespace cannot be set up here");
    const QRegularExpression said("exit (\\d+) after (\\d+) ms");
    const auto m = said.match(out);
    QVERIFY2(m.hasMatch(), qPrintable(out + err));
    const int code = m.captured(1).toInt();
    const int ms = m.captured(2).toInt();
    if (interrupt) {
        QVERIFY2(code == 130 && ms < 2000, qPrintable(out + err));
    } else {
        QVERIFY2(code == 2 && err.contains("lumo-transmitter.example"), qPrintable(out + err));
        QVERIFY2(ms >= 2800 && ms < 4500, qPrintable(out + err));
    }
}

// ser2net answers the purge before each request at once and passes the reply on a moment later;
// with Nagle's algorithm on its side, the reply waits for our acknowledgement of the purge's
// answer. A delayed acknowledgement would hold every reply back by some 40 ms, past the window's
// 50 ms wait on a loaded machine.
void TestNetPort::repliesThroughSer2netAreNotHeldBack()
{
    SimProcess sim;
    QVERIFY(sim.start());
    Ser2net server;
    QVERIFY(server.start(sim.ptyPath(), "115200n81", false));
    AnyComPort port;
    ComDataPacket packet;
    packet.setStopString("\n");
    int replies = 0;
    packet.setOnPacket([&](const QByteArray&) { ++replies; });
    QObject::connect(&port, &ComPort::received, &port,
                     [&](const QByteArray& chunk) { packet.feed(chunk); });
    port.setPort(server.telnetName());
    port.open();
    QTimer wake; // a reply that never comes still ends the wait
    wake.start(100);
    QList<qint64> us;
    for (int i = 0; i < 40; ++i) {
        const int before = replies;
        QElapsedTimer t;
        t.start();
        port.clearBuffer(true, true);
        port.writeStr(":FF0307100001E6\r\n");
        while (replies == before && t.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QVERIFY(replies > before);
        us << t.nsecsElapsed() / 1000;
    }
    std::sort(us.begin(), us.end());
    qInfo() << "request to reply through ser2net, median" << us.at(us.size() / 2) << "us";
    QVERIFY2(us.at(us.size() / 2) < 20000, qPrintable(QString::number(us.at(us.size() / 2))));
}

void TestNetPort::serverThatLosesPowerIsFound_data()
{
    QTest::addColumn<QString>("interval");
    // Requests go out all the time: they stay unacknowledged.
    QTest::newRow("polling") << "0";
    // A cycle, then a long pause: the connection is idle when the server goes.
    QTest::newRow("idle between cycles") << "60000";
}

// A server that loses power sends nothing more, not even a reset: its packets just stop. Here
// ser2net runs in a network namespace of its own behind a virtual link, which is then taken down
// on its side, so that whatever the program sends is dropped. The README promises a lost line
// within some 15 s.
void TestNetPort::serverThatLosesPowerIsFound()
{
    QFETCH(QString, interval);
    SimProcess sim;
    QVERIFY(sim.start());
    QTemporaryDir dir;
    QFile conf(dir.filePath("ser2net.yaml"));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write(QStringLiteral("connection: &raw\n"
                              "  accepter: tcp,10.9.0.2,3001\n"
                              "  connector: serialdev,%1,115200n81,local\n"
                              "  options:\n"
                              "    chardelay: false\n")
                   .arg(sim.ptyPath())
                   .toUtf8());
    conf.close();
    const QString script =
        QStringLiteral(
            "set -e\n"
            "ip link set lo up\n"
            "ip link add v0 type veth peer name v1 || exit 97\n"
            "unshare -n sleep 120 & server=$!\n"
            "sleep 0.3\n"
            "ip link set v1 netns $server || exit 97\n"
            "ip addr add 10.9.0.1/24 dev v0; ip link set v0 up\n"
            "nsenter -t $server -n sh -c 'ip link set lo up; ip addr add 10.9.0.2/24 dev v1; "
            "ip link set v1 up' || exit 97\n"
            "nsenter -t $server -n ser2net -c '%1' -n -d -P '%2/pid' 2>/dev/null & s2n=$!\n"
            "sleep 1\n"
            "'%3' --timeout-ms 500 -p socket://10.9.0.2:3001 watch --interval %4 >'%2/out' & "
            "cli=$!\n"
            "sleep 2\n"
            "nsenter -t $server -n ip link set v1 down\n"
            "start=$(date +%s%N)\n"
            "set +e\n"
            "( sleep 25; kill $cli ) & guard=$!\n"
            "wait $cli; code=$?\n"
            "echo \"exit $code after $((($(date +%s%N) - start) / 1000000)) ms\"\n"
            "kill $guard $s2n $server 2>/dev/null\n"
            "cat '%2/out'\n")
            .arg(conf.fileName(), dir.path(), QStringLiteral(LUMO_CLI_BINARY), interval);
    QProcess p;
    if (!InNamespace(p, script))
        QSKIP("no user namespaces here: a server that drops packets cannot be set up");
    QVERIFY(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    if (p.exitCode() == 97)
        QSKIP("virtual links cannot be set up here");
    const QRegularExpression said("exit (\\d+) after (\\d+) ms");
    const auto m = said.match(out);
    QVERIFY2(m.hasMatch(), qPrintable(out + err));
    qInfo().noquote() << "lost line found:" << m.captured(0);
    // Something was read before the server went.
    QVERIFY2(out.count('\n') >= 2, qPrintable(out + err));
    QVERIFY2(m.captured(1).toInt() == 3 && err.contains("связь с сервером") &&
                 m.captured(2).toInt() < 15000,
             qPrintable(out + err));
}

void TestNetPort::floodDoesNotHoldUpAnInterrupt_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("scheme");
    QTest::newRow("raw") << "flood"
                         << "socket";
    QTest::newRow("rfc2217") << "flood2217"
                             << "rfc2217";
}

// A server that sends valid replies without pause: Ctrl+C ends the command at once all the same.
void TestNetPort::floodDoesNotHoldUpAnInterrupt()
{
    QFETCH(QString, mode);
    QFETCH(QString, scheme);
    Peer peer;
    QVERIFY(peer.start({mode}));
    QProcess cli;
    cli.start(QStringLiteral(LUMO_CLI_BINARY),
              {"-p", peer.name(qPrintable(scheme)), "watch", "--interval", "0"});
    QVERIFY(cli.waitForStarted());
    QTest::qWait(1500);
    QVERIFY(cli.state() == QProcess::Running);
    QElapsedTimer t;
    t.start();
    ::kill(pid_t(cli.processId()), SIGINT);
    QVERIFY(cli.waitForFinished(60000));
    QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));
}

void TestNetPort::windowSaysWhyANetworkPortDoesNotOpen_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("no host") << "socket://";
    QTest::newRow("no port") << "socket://cabinet";
    QTest::newRow("unclosed bracket") << "rfc2217://[::1";
    QTest::newRow("port out of range") << "socket://127.0.0.1:99999";
    QTest::newRow("a query") << "rfc2217://127.0.0.1:2217?timeout=1";
    QTest::newRow("300 characters") << "socket://" + QString(300, 'a') + ":4001";
    QTest::newRow("nobody listens") << QStringLiteral("RFC2217://127.0.0.1:%1").arg(FreePort());
}

// The system's message, and on a second line why, in Russian, once per press; the box shows the
// start of the name afterwards.
void TestNetPort::windowSaysWhyANetworkPortDoesNotOpen()
{
    QFETCH(QString, name);
    Window w;
    w.type(name);
    w.click("ConnectBtn");
    QTRY_COMPARE_WITH_TIMEOUT(w.shown.size(), 1, Wait);
    const QStringList lines = w.shown.first().split('\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.first(), QString("Ошибка открытия последовательного порта!"));
    static const QRegularExpression russian("[а-яё]{4}");
    QVERIFY2(lines.last().contains(russian), qPrintable(lines.last()));
    QVERIFY(!w.form.ComPort1.connected());
    QCOMPARE(w.box()->currentText(), name);
    QCOMPARE(w.box()->lineEdit()->cursorPosition(), 0);
}

void TestNetPort::windowKeepsTheTypedNetworkPortAfterAFailedSearch()
{
    Window w({"/dev/lumo-no-such-port"});
    const QString name = QStringLiteral("rfc2217://127.0.0.1:%1").arg(FreePort());
    w.type(name);
    w.click("btnFind");
    QTRY_VERIFY_WITH_TIMEOUT(!w.form.st.LinkBusy, Wait);
    QCOMPARE(w.box()->currentText(), name);
    QVERIFY(w.shown.isEmpty());
    // And "Подключиться" then tries that server.
    w.click("ConnectBtn");
    QTRY_COMPARE_WITH_TIMEOUT(w.shown.size(), 1, Wait);
    QVERIFY2(w.shown.first().contains("в соединении отказано"), qPrintable(w.shown.first()));
}

// A click as the window system hands it over: queued, and handled on a later pass of the event
// loop (QTest's clicks are delivered at once, whatever the loop holds back).
void SystemClick(QWidget* w)
{
    QWindow* window = w->window()->windowHandle();
    const QPoint local = w->mapTo(w->window(), w->rect().center());
    const QPoint global = w->mapToGlobal(w->rect().center());
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
}

// The operator presses "Подключиться" twice more while a server keeps the open waiting: those
// presses do nothing, then or later; one attempt, one message.
void TestNetPort::windowIgnoresClicksDuringAnOpen()
{
    QTcpServer mute; // takes the connection and never answers the option
    QVERIFY(mute.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    connect(&mute, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket* c = mute.nextPendingConnection()) {
            ++connections;
            c->setParent(&mute);
        }
    });
    Window w;
    w.type(QStringLiteral("rfc2217://127.0.0.1:%1").arg(mute.serverPort()));
    QPushButton* button = w.button("ConnectBtn");
    QTimer::singleShot(700, button, [button] { SystemClick(button); });
    QTimer::singleShot(1400, button, [button] { SystemClick(button); });
    QElapsedTimer t;
    t.start();
    w.click("ConnectBtn");
    QVERIFY2(t.elapsed() >= 2500, qPrintable(QString::number(t.elapsed())));
    QTest::qWait(4000); // what a replayed press would take
    QCOMPARE(w.shown.size(), 1);
    QCOMPARE(connections, 1);
}

// "Выход" while a server keeps the open waiting: the open ends at once, without a message.
void TestNetPort::exitDuringAnOpenEndsIt()
{
    QTcpServer mute;
    QVERIFY(mute.listen(QHostAddress::LocalHost, 0));
    Window w;
    w.type(QStringLiteral("rfc2217://127.0.0.1:%1").arg(mute.serverPort()));
    QElapsedTimer t;
    QTimer::singleShot(300, &w.form, [&] {
        t.start();
        w.form.N2Click();
    });
    w.click("ConnectBtn");
    QVERIFY2(t.isValid() && t.elapsed() < 500, qPrintable(QString::number(t.elapsed())));
    QVERIFY(!w.form.isVisible());
    QVERIFY(w.shown.isEmpty());
}

namespace {

// What the poll cycle did, as the window's observer hears it.
struct PollCount : Observer {
    int answered = 0, timedOut = 0;
    void slotAnswered(uint32_t, const PollSlot&, bool) override { ++answered; }
    void slotTimedOut(uint32_t, const PollSlot&, bool) override { ++timedOut; }
};

} // namespace

void TestNetPort::windowWaitsTheRoundTripOfAFarServer_data()
{
    QTest::addColumn<int>("oneWayMs");
    // Past the 50 ms reply wait of a connect.
    QTest::newRow("100 ms away") << 50;
    // Past the 490 ms time-out of a poll request as well.
    QTest::newRow("520 ms away") << 260;
}

// ser2net behind a relay that holds every byte back, either way: a server far away. Its replies
// cannot come within the window's own waits, yet the window connects through it and polls, its
// waits longer by the round trip it measured when the port opened. A local line opened afterwards
// has the program's own 50 ms again: a transmitter 80 ms late there does not connect.
//
// The waits are longer than the round trip by what they are on a local line, and a machine shared
// with other work stalls a process now and then for longer than that: a connect is pressed up to
// three times, and a poll request may time out now and then, where without the round trip added
// none would ever be answered.
void TestNetPort::windowWaitsTheRoundTripOfAFarServer()
{
    QFETCH(int, oneWayMs);
    Line l;
    QVERIFY(l.start("rfc2217"));
    Peer far;
    const QString serverPort = l.ser2net.telnetName().section(':', -1);
    QVERIFY(far.start({"delay", QStringLiteral("%1:%2").arg(oneWayMs).arg(serverPort)}));
    Window w;
    PollCount polls;
    w.form.observers().add(&polls);
    const auto stopCounting = qScopeGuard([&] { w.form.observers().remove(&polls); });
    auto* modes = w.form.findChild<QComboBox*>("InputModeCB");

    w.type(far.name("rfc2217"));
    for (int press = 0; press < 3; ++press) {
        if (w.form.ComPort1.connected()) // a connect that read no modes: disconnect first
            w.click("ConnectBtn");
        w.click("ConnectBtn");
        if (w.form.indicator() == IndicatorGreen && modes->count() == 6)
            break;
    }
    QCOMPARE(w.form.indicator(), IndicatorGreen);
    QCOMPARE(modes->count(), 6);
    QTRY_COMPARE_WITH_TIMEOUT(w.form.findChild<QLineEdit*>("DACmaxEdit")->text(), QString("100"),
                              Wait);
    // Two whole cycles of five requests answered, before as many time-outs as one cycle has.
    polls.answered = polls.timedOut = 0;
    QTRY_VERIFY_WITH_TIMEOUT(polls.answered >= 10 || polls.timedOut >= 5, 4 * Wait);
    QVERIFY2(
        polls.answered >= 10,
        qPrintable(QString("%1 answered, %2 timed out").arg(polls.answered).arg(polls.timedOut)));
    QVERIFY(w.shown.isEmpty());
    w.click("ConnectBtn");
    QVERIFY(!w.form.ComPort1.connected());

    SimProcess late;
    QVERIFY(late.start({"--delay-ms", "80"}));
    w.type(late.ptyPath());
    w.click("ConnectBtn");
    QVERIFY(!w.form.ComPort1.connected());
    QCOMPARE(w.form.indicator(), IndicatorRed);
}

QTEST_MAIN(TestNetPort)
#include "tst_netport.moc"

// The journal of changes against the virtual transmitter: every write of lumo-cli and of the main
// window leaves one entry with its outcome (confirmed, refused, not confirmed, not sent, or none
// when the program was killed), the value before is the device's, the reader passes over a line
// that is no entry and names it, the window's table follows the file, and a journal that cannot
// be written (a disk that really fills, a read-only file system: a tmpfs in this test's own mount
// namespace) is told while the device is written all the same, with the earlier entries intact.
#include "app/TForm1.h"
#include "support/SimBench.h"
#include "support/Files.h"
#include "support/SimProcess.h"
#include "support/SmallDisk.h"
#include "ui/JournalWindow.h"
#include "ui/Messages.h"
#include "ui/TMessageForm.h"

#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace lumo;
using namespace lumo::test;

namespace {

struct Run {
    int code = -1;
    QString out, err;
};

QString Show(const Run& r)
{
    return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3").arg(r.code).arg(r.out, r.err);
}

Run RunCli(const QString& journal, QStringList args,
           const std::function<void(QProcess&)>& during = {})
{
    if (!args.contains("--timeout-ms"))
        args = QStringList{"--timeout-ms", "500"} + args;
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("LUMO_JOURNAL", journal);
    e.insert("LC_ALL", "C.UTF-8");
    p.setProcessEnvironment(e);
    p.start(QStringLiteral(LUMO_CLI_BINARY), args);
    p.waitForStarted(5000);
    if (during)
        during(p);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
    }
    Run r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The journal as a script would read it: one JSON object a line, every line ended; the lines of
// one write (by their id) folded into the last one, in the order of their first line.
struct Lines {
    QList<QJsonObject> lines;
    QList<QJsonObject> writes;
    bool whole = true; // every line ended and an object
};

Lines ReadJournal(const QString& path)
{
    Lines j;
    const QByteArray bytes = Contents(path);
    j.whole = bytes.isEmpty() || bytes.endsWith('\n');
    QHash<QString, int> at;
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (!doc.isObject()) {
            j.whole = false;
            continue;
        }
        const QJsonObject o = doc.object();
        j.lines << o;
        const QString id = o.value("id").toString();
        if (at.contains(id))
            j.writes[at.value(id)] = o;
        else {
            at.insert(id, int(j.writes.size()));
            j.writes << o;
        }
    }
    return j;
}

QStringList Outcomes(const Lines& j)
{
    QStringList o;
    for (const QJsonObject& w : j.writes)
        o << w.value("outcome").toString();
    return o;
}

QString Describe(const Lines& j)
{
    QStringList s;
    for (const QJsonObject& o : j.lines)
        s << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    return s.join('\n');
}

// A transmitter on a pty, with its log.
struct Transmitter {
    QTemporaryDir dir;
    QString log = dir.filePath("sim.log");
    SimProcess sim;
    Transmitter()
    {
        if (!sim.start({"--log", log}))
            qFatal("%s", qPrintable(sim.errorText()));
    }
    QString port() const { return sim.ptyPath(); }
    QString reg(const QString& r) { return sim.query("get " + r); }
    bool waitForRequest(const QString& part, int times = 1, int timeoutMs = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (ReceivedRequests(log).filter(part).size() >= times)
                return true;
            QTest::qWait(2);
        }
        return false;
    }
};

const QByteArray LoadConfig = "[Device]\r\nKind=LUMO4-20\r\n[Configuration]\r\nInputMode=2\r\n"
                              "InputModeName=0-5\r\nPoint4mA=12\r\nPoint20mA=100\r\n"
                              "DecimalPoint=2\r\n";

// The main window connected to a transmitter, with its journal where `journal` says and its
// message boxes collected.
struct Window {
    QTemporaryDir dir;
    SimProcess sim;
    TForm1* form = nullptr;
    QStringList shown;
    MessageBoxHook previous;

    explicit Window(const QString& journal)
    {
        qputenv("LUMO_JOURNAL", QFile::encodeName(journal));
        if (!sim.start({"--log", dir.filePath("sim.log")}))
            qFatal("%s", qPrintable(sim.errorText()));
        form = new TForm1;
        form->setSettingsFilePath(dir.filePath("lumo.INI"));
        previous = setMessageBoxHook([this](QMessageBox& box) { shown << box.text(); });
        form->MessageForm = new TMessageForm(form);
        form->show();
        form->FormActivate();
        form->findChild<QComboBox*>("ComboBox1")->setEditText(sim.ptyPath());
        click("ConnectBtn");
    }
    ~Window()
    {
        delete form;
        setMessageBoxHook(previous);
        qunsetenv("LUMO_JOURNAL");
    }
    void click(const char* name)
    {
        QTest::mouseClick(form->findChild<QPushButton*>(name), Qt::LeftButton);
    }
};

enum class During { Nothing, SilentAfterConnect, UnplugAfterWrite };

} // namespace

Q_DECLARE_METATYPE(During)

class TestJournal : public QObject {
    Q_OBJECT
private slots:
    void eachWriteOneEntryWithItsOutcome_data();
    void eachWriteOneEntryWithItsOutcome();
    void killedBeforeTheOutcomeLeavesThePendingEntry();
    void readerSkipsAndNamesAGarbageLine();
    void unwritableJournalIsToldAndTheDeviceWritten_data();
    void unwritableJournalIsToldAndTheDeviceWritten();
    void windowJournalsTheDevicesValueNotTheTypedOne();
    void windowToldWhenTheJournalCannotBeWritten();
};

void TestJournal::eachWriteOneEntryWithItsOutcome_data()
{
    QTest::addColumn<QStringList>("simFirst");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<During>("during");
    QTest::addColumn<int>("code");
    // Per write: outcome, register, before, asked.
    QTest::addColumn<QStringList>("outcomes");
    QTest::addColumn<QList<int>>("registers");
    QTest::addColumn<QList<int>>("before");
    QTest::addColumn<QList<int>>("asked");
    QTest::addColumn<QString>("detail"); // of the last write
    const During none = During::Nothing;
    QTest::newRow("confirmed") << QStringList() << QStringList{"set", "20ma", "150"} << none << 0
                               << QStringList{"confirmed"} << QList<int>{0x133} << QList<int>{1000}
                               << QList<int>{1500} << QString();
    QTest::newRow("refused by the device")
        << QStringList{"lock 0x0133 on"} << QStringList{"set", "20ma", "150"} << none << 5
        << QStringList{"refused"} << QList<int>{0x133} << QList<int>{1000} << QList<int>{1500}
        << QString("исключение 03");
    QTest::newRow("echoed, read back another value")
        << QStringList{"lock 0x0021 ignore"} << QStringList{"set", "point", "3"} << none << 5
        << QStringList{"not_confirmed"} << QList<int>{0x21} << QList<int>{1} << QList<int>{3}
        << QString("прибор хранит 1");
    // Silent from the connect on: the poll's reads are not answered either, so the value before
    // is not known.
    QTest::newRow("echo never came")
        << QStringList() << QStringList{"--interval", "1000", "set", "4ma", "5"}
        << During::SilentAfterConnect << 5 << QStringList{"not_confirmed"} << QList<int>{0x134}
        << QList<int>{-1} << QList<int>{50} << QString("нет эха");
    QTest::newRow("line lost after the write went out")
        << QStringList{"delay 300"}
        << QStringList{"--timeout-ms", "1000", "--interval", "1000", "set", "20ma", "150"}
        << During::UnplugAfterWrite << 3 << QStringList{"not_confirmed"} << QList<int>{0x133}
        << QList<int>{1000} << QList<int>{1500} << QString("связь потеряна до эха");
    QTest::newRow("reset") << QStringList{"set 0x0133 1500"} << QStringList{"reset"} << none << 0
                           << QStringList{"confirmed"} << QList<int>{0xFF05} << QList<int>{-1}
                           << QList<int>{1} << QString();
    // Mode 0 -> 2, decimal point 1 -> 2, 4 mA 0 -> 12; the 20 mA point is already 100.
    QTest::newRow("load with three changes")
        << QStringList() << QStringList{"load", "CONFIG"} << none << 0
        << QStringList{"confirmed", "confirmed", "confirmed"} << QList<int>{0x130, 0x21, 0x134}
        << QList<int>{0, 1, 0} << QList<int>{2, 2, 120} << QString();
}

void TestJournal::eachWriteOneEntryWithItsOutcome()
{
    QFETCH(QStringList, simFirst);
    QFETCH(QStringList, command);
    QFETCH(During, during);
    QFETCH(int, code);
    QFETCH(QStringList, outcomes);
    QFETCH(QList<int>, registers);
    QFETCH(QList<int>, before);
    QFETCH(QList<int>, asked);
    QFETCH(QString, detail);

    Transmitter t;
    for (const QString& c : simFirst)
        QVERIFY(t.sim.command(c));
    const QString port = t.port();
    const QString journal = t.dir.filePath("state/journal.jsonl");
    const QString config = t.dir.filePath("config.ini");
    QVERIFY(WriteFile(config, LoadConfig));
    command.replaceInStrings("CONFIG", config);
    const Run r = RunCli(journal, QStringList{"--port", t.port()} + command, [&](QProcess&) {
        if (during == During::SilentAfterConnect) {
            QVERIFY(t.waitForRequest(":0103013000"));
            QVERIFY(t.sim.command("silent on"));
        } else if (during == During::UnplugAfterWrite) {
            QVERIFY(t.waitForRequest(":010601330"));
            QVERIFY(t.sim.command("unplug"));
        }
    });
    QVERIFY2(r.code == code, qPrintable(Show(r)));

    const Lines j = ReadJournal(journal);
    QVERIFY2(j.whole, qPrintable(Describe(j)));
    QCOMPARE(Outcomes(j), outcomes);
    // A pending line as each write went out, then its outcome line.
    QCOMPARE(j.lines.size(), 2 * outcomes.size());
    for (int i = 0; i < j.writes.size(); ++i) {
        const QJsonObject& w = j.writes.at(i);
        QCOMPARE(w.value("register").toInt(), registers.at(i));
        QCOMPARE(w.value("before").isNull() ? -1 : w.value("before").toInt(), before.at(i));
        QCOMPARE(w.value("asked").toInt(), asked.at(i));
        QCOMPARE(w.value("port").toString(), port);
        QCOMPARE(w.value("device").toString(), QString("LUMO4-20"));
        QCOMPARE(w.value("program").toString(), QString("lumo-cli"));
        QVERIFY(!w.value("user").toString().isEmpty() && !w.value("host").toString().isEmpty());
        QVERIFY2(QDateTime::fromString(w.value("time").toString(), Qt::ISODateWithMs).isValid(),
                 qPrintable(Describe(j)));
    }
    const QString lastDetail = j.writes.last().value("detail").toString();
    QVERIFY2(detail.isEmpty() ? lastDetail.isEmpty() : lastDetail.contains(detail),
             qPrintable(Describe(j)));
    // What the device received: one write frame per entry.
    int writes = 0;
    for (const QString& req : ReceivedRequests(t.log))
        writes += req.mid(3, 2) == "06" ? 1 : 0;
    QCOMPARE(writes, outcomes.size());
}

// Killed while the write awaits its echo: the pending line stays, and the reader says the
// outcome was never written.
void TestJournal::killedBeforeTheOutcomeLeavesThePendingEntry()
{
    Transmitter t;
    const QString journal = t.dir.filePath("journal.jsonl");
    const Run r = RunCli(
        journal,
        {"--port", t.port(), "--timeout-ms", "1000", "--interval", "1000", "set", "20ma", "150"},
        [&](QProcess& p) {
            QVERIFY(t.waitForRequest(":0103013000"));
            QVERIFY(t.sim.command("silent on"));
            // The reads of the silent device go first, each with its wait and the quiet after
            // it (some three seconds a read at a 1000 ms time-out): the write comes in the
            // second cycle.
            QVERIFY(t.waitForRequest(":010601330", 1, 40000));
            ::kill(pid_t(p.processId()), SIGKILL);
        });
    QCOMPARE(r.code, -1);
    const Lines j = ReadJournal(journal);
    QVERIFY2(j.whole, qPrintable(Describe(j)));
    QCOMPARE(Outcomes(j), QStringList{"pending"});
    const Run shown = RunCli(journal, {"journal"});
    QVERIFY2(shown.code == 0 && shown.out.count('\n') == 1 &&
                 shown.out.contains("20 мА: неизвестно -> 150  исход не записан"),
             qPrintable(Show(shown)));
}

// A line edited into garbage, one cut short and one of another format version: each named on
// standard error, the entries around them printed, oldest first, with the filters applied.
void TestJournal::readerSkipsAndNamesAGarbageLine()
{
    QTemporaryDir dir;
    const QString journal = dir.filePath("journal.jsonl");
    const auto line = [](const char* id, const char* sent, const char* port, const char* outcome) {
        return QStringLiteral(R"({"v":1,"id":"%1","time":"%2","sent":"%2","port":"%3",)"
                              R"("device":"LUMO4-20","address":1,"what":"20 мА","register":307,)"
                              R"("before":1000,"before_text":"100","asked":1500,"asked_text":)"
                              R"("150","read_back":null,"outcome":"%4"})")
                   .arg(id, sent, port, outcome)
                   .toUtf8() +
               '\n';
    };
    QVERIFY(WriteFile(
        journal,
        line("a", "2025-03-04T10:00:00.000+03:00", "/dev/ttyUSB0", "pending") +
            "{\"v\":1,\"id\":\"b\",garbage\n" +
            line("a", "2025-03-04T10:00:01.000+03:00", "/dev/ttyUSB0", "confirmed") +
            QByteArray(line("c", "2025-03-05T09:00:00.000+03:00", "/dev/ttyUSB1", "refused"))
                .replace("\"v\":1", "\"v\":2") +
            line("d", "2025-03-06T09:00:00.000+03:00", "/dev/ttyUSB1", "not_sent") +
            "not json at all"));
    const Run all = RunCli(journal, {"journal"});
    QVERIFY2(all.code == 0, qPrintable(Show(all)));
    QCOMPARE(all.out.count('\n'), 2);
    QVERIFY2(all.out.indexOf("подтверждено") < all.out.indexOf("не отправлено"),
             qPrintable(Show(all)));
    QVERIFY2(all.err.contains("строка 2 пропущена") && all.err.contains("строка 4 пропущена") &&
                 all.err.contains("строка 6 пропущена") && all.err.count('\n') == 3,
             qPrintable(Show(all)));

    const Run filtered =
        RunCli(journal, {"journal", "--port", "ttyUSB1", "--since", "2025-03-06", "--json"});
    QVERIFY2(filtered.code == 0 && filtered.out.count('\n') == 1 &&
                 filtered.out.contains(R"("id":"d")") && filtered.out.contains(R"("v":1)"),
             qPrintable(Show(filtered)));
    QCOMPARE(RunCli(journal, {"journal", "--since", "yesterday"}).code, 1);
}

void TestJournal::unwritableJournalIsToldAndTheDeviceWritten_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("full disk") << false;
    QTest::newRow("read-only file system") << true;
}

// Two entries are there before; the disk then fills (or turns read-only). The 20 mA point is
// written all the same, lumo-cli ends with 7 and one line that names the journal, and the file
// holds the two earlier entries as they were and nothing cut.
void TestJournal::unwritableJournalIsToldAndTheDeviceWritten()
{
    QFETCH(bool, readOnly);
    SmallDisk disk(64);
    REQUIRE_SMALL_DISK(disk);
    Transmitter t;
    const QString journal = disk.path("journal.jsonl");
    QCOMPARE(RunCli(journal, {"--port", t.port(), "set", "4ma", "3"}).code, 0);
    QCOMPARE(Contents(journal).count('\n'), 2);
    // An entry that ends the file 100 bytes before a page's end: a tmpfs hands out whole pages,
    // so the next entry goes in only in part before it meets the full disk.
    const QByteArray head = R"({"v":1,"id":"pad","time":"2025-03-04T10:00:00.000+03:00",)"
                            R"("sent":"2025-03-04T10:00:00.000+03:00","register":307,"asked":1,)"
                            R"("outcome":"confirmed","detail":")";
    const qint64 used = Contents(journal).size() + head.size() + 3;
    QFile pad(journal);
    QVERIFY(pad.open(QIODevice::Append));
    pad.write(head + QByteArray(int(4096 - (used + 100) % 4096), 'x') + "\"}\n");
    pad.close();
    const QByteArray earlier = Contents(journal);
    QCOMPARE(earlier.size() % 4096, 4096 - 100);
    if (readOnly)
        QVERIFY(disk.makeReadOnly());
    else
        disk.fill();

    const Run r = RunCli(journal, {"--port", t.port(), "set", "20ma", "150"});
    QVERIFY2(r.code == 7, qPrintable(Show(r)));
    QVERIFY2(r.err.count('\n') == 1 && r.err.contains(journal) && r.err.contains("20 мА"),
             qPrintable(Show(r)));
    QVERIFY2(r.out.contains("20 мА: 150 (записано)"), qPrintable(Show(r)));
    QCOMPARE(t.reg("0x0133"), QString("1500"));
    QCOMPARE(Contents(journal), earlier);
}

// The operator types into the 20 mA field while the device's point changes underneath; the entry
// gives the device's value before, not the text the field showed, and the window's journal lists
// the write newest first.
void TestJournal::windowJournalsTheDevicesValueNotTheTypedOne()
{
    QTemporaryDir dir;
    const QString journal = dir.filePath("journal.jsonl");
    Window win(journal);
    TForm1& form = *win.form;
    SimProcess& sim = win.sim;
    QTRY_VERIFY_WITH_TIMEOUT(form.indicator() == IndicatorGreen, 5000);
    auto* field = form.findChild<QLineEdit*>("DACmaxEdit");
    QTRY_COMPARE_WITH_TIMEOUT(field->text(), QString("100"), 5000);

    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, "777");
    QVERIFY(sim.command("set 0x0133 2000"));
    QTest::qWait(1500); // a poll cycle reads the device's 200 while the field shows 777
    QCOMPARE(field->text(), QString("777"));
    field->setText("150");
    win.click("Button4");
    QTRY_COMPARE_WITH_TIMEOUT(Outcomes(ReadJournal(journal)), QStringList{"confirmed"}, 5000);
    const QJsonObject w = ReadJournal(journal).writes.first();
    QCOMPARE(w.value("before").toInt(), 2000);
    QCOMPARE(w.value("before_text").toString(), QString("200"));
    QCOMPARE(w.value("asked").toInt(), 1500);
    QCOMPARE(w.value("read_back").toInt(), 1500);
    QCOMPARE(w.value("program").toString(), QCoreApplication::applicationName());

    form.N10Click();
    JournalWindow* window = form.journalWindow();
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->rows(), 1);
    QCOMPARE(window->cell(0, 4), QString("200 → 150"));
    QCOMPARE(window->cell(0, 5), QString("подтверждено"));
    // A change made meanwhile by lumo-cli comes in on top.
    win.click("ConnectBtn");
    QTRY_VERIFY_WITH_TIMEOUT(!form.ComPort1.connected(), 5000);
    QCOMPARE(RunCli(journal, {"--port", sim.ptyPath(), "set", "point", "3"}).code, 0);
    window->refresh();
    QCOMPARE(window->rows(), 2);
    QCOMPARE(window->cell(0, 3), QString("Позиция запятой"));
    QCOMPARE(window->cell(0, 1), sim.ptyPath());
    QCOMPARE(window->cell(1, 3), QString("20 мА"));
    QVERIFY2(win.shown.isEmpty(), qPrintable(win.shown.join('\n')));
}

// A journal that cannot be made (its folder is a plain file): the window says so, once for the
// write, and the device takes the point all the same.
void TestJournal::windowToldWhenTheJournalCannotBeWritten()
{
    QTemporaryDir dir;
    QVERIFY(WriteFile(dir.filePath("plain"), "x"));
    Window win(dir.filePath("plain/journal.jsonl"));
    const QStringList& shown = win.shown;
    SimProcess& sim = win.sim;
    QTRY_VERIFY_WITH_TIMEOUT(win.form->indicator() == IndicatorGreen, 5000);
    win.form->findChild<QLineEdit*>("DACminEdit")->setText("7");
    win.click("Button3");
    QTRY_COMPARE_WITH_TIMEOUT(sim.query("get 0x0134"), QString("70"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 5000);
    QTest::qWait(1500); // the read back: no second message for the same write
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().contains("4 мА") && shown.first().contains("не занесено в журнал") &&
                 shown.first().contains(dir.filePath("plain/journal.jsonl")),
             qPrintable(shown.first()));
}

int main(int argc, char** argv)
{
    lumo::test::EnterOwnMountNamespace();
    QApplication app(argc, argv);
    TestJournal test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_journal.moc"

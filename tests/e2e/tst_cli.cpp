// lumo-cli against the virtual transmitter: each command and each exit code, bad input that must
// write nothing, a write the device never echoes, save then load onto another transmitter, the
// search over several lines, and the files a user names: device nodes, pipes, standard output
// and a full disk (a node of the full device made for the test).
#include "support/PortHolder.h"
#include "support/SimBench.h"
#include "support/Files.h"
#include "support/SimProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace lumo::test;

namespace {

constexpr int RunTimeoutMs = 60000;

struct Run {
    int code = -1;
    QString out, err;
};

// Runs lumo-cli with the arguments; `setup` runs before it starts (where its output goes),
// `during` while it is running (a test's own moves).
// The transmitter answers at once, but a loaded machine or the sanitizer build may take longer
// than the window's 50 ms to take the reply in, and a reply seen late turns into a wrong kind or
// a missing mode list. So the reply time-out is 500 ms unless the arguments give their own (as
// the cases of a transmitter that does not answer do).
Run RunCli(QStringList args, const QStringList& env = {},
           const std::function<void(QProcess&)>& during = {},
           const std::function<void(QProcess&)>& setup = {})
{
    if (!args.contains("--timeout-ms"))
        args = QStringList{"--timeout-ms", "500"} + args;
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString& kv : env)
        e.insert(kv.section('=', 0, 0), kv.section('=', 1));
    p.setProcessEnvironment(e);
    if (setup)
        setup(p);
    p.start(QStringLiteral(LUMO_CLI_BINARY), args);
    if (!p.waitForStarted(5000))
        return {};
    if (during)
        during(p);
    if (!p.waitForFinished(RunTimeoutMs)) {
        p.kill();
        p.waitForFinished();
    }
    Run r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString Show(const Run& r)
{
    return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3").arg(r.code).arg(r.out, r.err);
}

// Write requests (function 06) among the frames a transmitter received.
QStringList Writes(const QStringList& requests)
{
    QStringList w;
    for (const QString& r : requests)
        if (r.mid(3, 2) == QLatin1String("06"))
            w << r;
    return w;
}

// A transmitter on a pty, with its log.
struct Transmitter {
    QTemporaryDir dir;
    QString log = dir.filePath("sim.log");
    SimProcess sim;
    explicit Transmitter(QStringList args = {})
    {
        if (!sim.start(args << "--log" << log))
            qFatal("%s", qPrintable(sim.errorText()));
    }
    QStringList requests() const { return ReceivedRequests(log); }
    QString reg(const QString& r) { return sim.query("get " + r); }
    // Waits until the transmitter has received `times` requests containing the text.
    bool waitForRequest(const QString& part, int times = 1, int timeoutMs = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            int seen = 0;
            for (const QString& r : requests())
                seen += r.contains(part) ? 1 : 0;
            if (seen >= times)
                return true;
            QTest::qWait(2);
        }
        return false;
    }
};

// Every line of standard output is one JSON object.
bool AllJson(const QString& out)
{
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return false;
    }
    return !lines.isEmpty();
}

const QByteArray GoodConfig = "[Device]\r\nKind=LUMO4-20\r\n[Configuration]\r\nInputMode=2\r\n"
                              "InputModeName=0-5\r\nPoint4mA=12\r\nPoint20mA=100\r\n"
                              "DecimalPoint=2\r\n";

QByteArray Config(const QByteArray& from, const QByteArray& to)
{
    return QByteArray(GoodConfig).replace(from, to);
}

// The system's own text for an error number in a locale, as a program running there gets it
// (English where the locale is not installed).
QString SystemMessage(int error, const char* locale)
{
    const QByteArray before = std::setlocale(LC_MESSAGES, nullptr);
    std::setlocale(LC_MESSAGES, locale);
    const QString text = QString::fromUtf8(std::strerror(error));
    std::setlocale(LC_MESSAGES, before.constData());
    return text;
}

// A node of the full device (every write fails for want of space), made for the test.
bool MakeFullDevice(const QString& path)
{
    return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 7)) == 0;
}

bool IsCharDevice(const QString& path)
{
    struct stat st = {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode);
}

} // namespace

class TestCli : public QObject {
    Q_OBJECT
private slots:
    void commands_data();
    void commands();
    void badInputWritesNothing_data();
    void badInputWritesNothing();
    void writeNeverEchoed();
    void loadLineLostHalfWay();
    void watchCtrlCLeavesCompleteFile();
    void watchEndsAsNoAnswerAfterASilentCycle();
    void watchLaterThanTheWaitShowsNoValueOfAnotherRegister();
    void saveThenLoadOntoAnotherTransmitter();
    void searchFindsTheLineWithTheDevice();
    void searchTriesTheLinesAtOnce();
    void searchPassesOverALateDevice();
    void lateDeviceIsTimedAndNamed_data();
    void lateDeviceIsTimedAndNamed();
    void saveWritesIntoWhatIsNotAPlainFile();
    void outputThatCannotBeWrittenFails_data();
    void outputThatCannotBeWrittenFails();
    void watchCsvAddsOnlyToItsOwnRecording();
};

// Arguments name the transmitter's line as %PORT and the row's file as %FILE.
void TestCli::commands_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QStringList>("simBefore");
    QTest::addColumn<QStringList>("env");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out"); // a pattern standard output must match
    QTest::addColumn<QStringList>("regs");
    QTest::addColumn<int>("writes");

    const QStringList none;
    const QStringList port = {"--port", "%PORT"};
    QTest::newRow("identify") << none << none << none << QByteArray()
                              << port + QStringList{"identify"} << 0 << "^LUMO4-20\n$" << none << 0;
    QTest::newRow("identify --json")
        << none << none << none << QByteArray() << port + QStringList{"identify", "--json"} << 0
        << R"("kind":"LUMO4-20".*"modes":\["4-20","0-20","0-5","0-10","P100","TCK"\])" << none << 0;
    QTest::newRow("identify, another kind")
        << QStringList{"--kind", "ZAT10"} << none << none << QByteArray()
        << port + QStringList{"identify"} << 4 << "^ZAT10\n$" << none << 0;
    const QStringList windowTimeout = {"--timeout-ms", "50"};
    QTest::newRow("identify, silent")
        << QStringList{"--silent"} << none << none << QByteArray()
        << port + windowTimeout + QStringList{"identify"} << 3 << "^$" << none << 0;
    // Replies are not matched to requests: one later than the time-out answers a later probe. 125
    // ms against 50: far enough for a slow sanitizer build, and half-way through a later probe's
    // wait, never at the purge before it. A late "LUMO4-20" is a device that does not answer in
    // time, never another kind.
    QTest::newRow("identify, the device answers after the time-out")
        << none << QStringList{"delay 125"} << none << QByteArray()
        << port + windowTimeout + QStringList{"identify", "--json"} << 3
        << R"(^\{"error":\{"code":3,"message":"[^"]*через \d+ мс[^"]*--timeout-ms 50[^"]*"\}\}\n$)"
        << none << 0;
    QTest::newRow("identify, the device answers in a longer time-out")
        << none << QStringList{"delay 125"} << none << QByteArray()
        << port + QStringList{"--timeout-ms", "300", "identify"} << 0 << "^LUMO4-20\n$" << none
        << 0;
    QTest::newRow("identify, the input mode not answered")
        << none << QStringList{"drop 0x0130"} << none << QByteArray()
        << port + QStringList{"identify", "--json"} << 3
        << R"(^\{[^\n]*"error":\{"code":3,[^\n]*"kind":"LUMO4-20","mode":null,)" << none << 0;
    QTest::newRow("identify at its own address")
        << QStringList{"--no-broadcast", "--address", "7"} << none << none << QByteArray()
        << port + QStringList{"--address", "7", "identify"} << 0 << "^LUMO4-20\n$" << none << 0;
    QTest::newRow("identify at another address")
        << QStringList{"--no-broadcast", "--address", "7"} << none << none << QByteArray()
        << port + windowTimeout + QStringList{"--address", "8", "identify"} << 3 << "^$" << none
        << 0;
    QTest::newRow("identify at 9600 baud")
        << QStringList{"--baud", "9600"} << none << none << QByteArray()
        << port + QStringList{"--baud", "9600", "identify"} << 0 << "^LUMO4-20\n$" << none << 0;

    const QStringList fixed = {"set 0x0000 -1234", "set 0x0021 2",     "set 0x0134 -50",
                               "set 0x0133 2505",  "set 0x0135 32768", "set 0x0130 3"};
    // One decimal separator, the system's; the current with the window's four decimals.
    QTest::newRow("read") << none << fixed + QStringList{"set 0x0135 32976"}
                          << QStringList{"LC_ALL=C"} << QByteArray() << port + QStringList{"read"}
                          << 0
                          << "^На входе: -12\\.34\nНа выходе: 12\\.0507 мА\n4 мА: -5\n20 мА: 250\n"
                             "Позиция запятой: 2\nРежим входа: 3 \\(0-10\\)\n$"
                          << none << 0;
    QTest::newRow("read on a Russian system")
        << none << fixed + QStringList{"set 0x0135 32976"} << QStringList{"LC_ALL=ru_RU.UTF-8"}
        << QByteArray() << port + QStringList{"read"} << 0
        << "^На входе: -12,34\nНа выходе: 12,0507 мА\n"
        << none << 0;
    QTest::newRow("read --json")
        << none << fixed << none << QByteArray() << port + QStringList{"read", "--json"} << 0
        << R"(^\{"address":1,"baud":115200,"dac_code":32768,"decimal_point":2,"input":-12.34,)"
           R"("input_raw":-1234,"input_text":"-12,34","mode":3,"mode_name":"0-10","output_ma":12,)"
           R"("point_20ma":250.5,"point_4ma":-5,"port":"[^"]+","seconds":[0-9.]+,"time":"[^"]+"\}\n$)"
        << none << 0;
    QTest::newRow("read, the input mode not answered")
        << none << QStringList{"drop 0x0130"} << none << QByteArray() << port + QStringList{"read"}
        << 3 << "\nРежим входа: —\n$" << none << 0;
    QTest::newRow("read, a value not answered")
        << none << QStringList{"drop 0x0135"} << none << QByteArray() << port + QStringList{"read"}
        << 3 << "\nНа выходе: —\n4 мА: 0\n"
        << none << 0;
    QTest::newRow("watch --count")
        << none << none << none << QByteArray()
        << port + QStringList{"watch", "--count", "3", "--interval", "50"} << 0
        << R"(^Дата и время,"Время, с",На входе,[^\n]*\n(\d{4}-\d\d-\d\dT[^\n]*,4-20\n){3}$)"
        << none << 0;
    QTest::newRow("watch --count --json")
        << none << none << none << QByteArray()
        << port + QStringList{"watch", "--count", "2", "--interval", "0", "--json"} << 0
        << R"(^(\{"dac_code":\d+,"decimal_point":1,"input":[-\d.]+,[^\n]*"mode_name":"4-20")"
           R"([^\n]*\}\n){2}$)"
        << none << 0;
    // The poll cycle waits as long as --timeout-ms says: each value is its own register's, none a
    // late reply to the request before. The device answers later than the window's own poll
    // time-out (50 ticks, 500 ms), which a cycle that ignored the option would still wait.
    const QStringList lateAndDistinct = {"delay 650", "set 0x0134 30", "set 0x0133 870",
                                         "set 0x0021 3"};
    QTest::newRow("read, the device answers in a longer time-out")
        << none << lateAndDistinct << none << QByteArray()
        << port + QStringList{"--timeout-ms", "1000", "read"} << 0
        << "^На входе: -?\\d[^\n]*\nНа выходе: \\d[^\n]* мА\n4 мА: 3\n20 мА: 87\n"
           "Позиция запятой: 3\nРежим входа: 0 \\(4-20\\)\n$"
        << none << 0;
    QTest::newRow("watch, the device answers in a longer time-out")
        << none << lateAndDistinct << none << QByteArray()
        << port + QStringList{"--timeout-ms", "1000", "watch", "--count", "2", "--interval", "0"}
        << 0 << R"(^Дата и время[^\n]*\n([^\n]*,\d+,\d+,[\d.]+,3,87,3,4-20\n){2}$)" << none << 0;
    // Seconds since the start keep their fraction: cycles half a second apart.
    QTest::newRow("watch, seconds with their fraction")
        << none << none << QStringList{"LC_ALL=C"} << QByteArray()
        << port + QStringList{"watch", "--count", "3", "--interval", "500"} << 0
        << R"(\n[^,\n]*,\d+\.\d+,)" << none << 0;
    // ... and so do the JSON rows': both come within the first second, neither on a whole one.
    QTest::newRow("watch --json, seconds with their fraction")
        << none << none << none << QByteArray()
        << port + QStringList{"watch", "--count", "2", "--interval", "200", "--json"} << 0
        << R"(^(\{[^\n]*"seconds":\d+\.\d+,[^\n]*\}\n){2}$)" << none << 0;

    QTest::newRow("set 4ma, fraction dropped")
        << none << none << none << QByteArray() << port + QStringList{"set", "4ma", "12.7"} << 0
        << "^4 мА: 12 " << QStringList{"0x0134=120"} << 1;
    QTest::newRow("set 4ma, the system's separator")
        << none << none << QStringList{"LC_ALL=ru_RU.UTF-8"} << QByteArray()
        << port + QStringList{"set", "4ma", "12,7"} << 0 << "^4 мА: 12 "
        << QStringList{"0x0134=120"} << 1;
    QTest::newRow("set 4ma, \".\" on a system with \",\"")
        << none << none << QStringList{"LC_ALL=ru_RU.UTF-8"} << QByteArray()
        << port + QStringList{"set", "4ma", "12.7"} << 0 << "^4 мА: 12 "
        << QStringList{"0x0134=120"} << 1;
    QTest::newRow("set 4ma, \",\" on a system with \".\"")
        << none << none << QStringList{"LC_ALL=C"} << QByteArray()
        << port + QStringList{"set", "4ma", "12,7"} << 0 << "^4 мА: 12 "
        << QStringList{"0x0134=120"} << 1;
    QTest::newRow("set 4ma, a fraction without its zero")
        << none << QStringList{"set 0x0134 50"} << none << QByteArray()
        << port + QStringList{"set", "4ma", "-.5"} << 0 << "^4 мА: 0 " << QStringList{"0x0134=0"}
        << 1;
    QTest::newRow("set 20ma negative")
        << none << none << none << QByteArray() << port + QStringList{"set", "20ma", "-3"} << 0
        << "^20 мА: -3 " << QStringList{"0x0133=65506"} << 1;
    QTest::newRow("set point --json")
        << none << none << none << QByteArray() << port + QStringList{"set", "point", "3", "--json"}
        << 0 << R"("read_back":3,.*"setting":"point","value":3,"written":3)"
        << QStringList{"0x0021=3"} << 1;
    QTest::newRow("set mode by name")
        << none << none << none << QByteArray() << port + QStringList{"set", "mode", "0-10"} << 0
        << R"(^Режим входа: 3 \(0-10\))" << QStringList{"0x0130=3"} << 1;
    QTest::newRow("set mode by index")
        << none << none << none << QByteArray() << port + QStringList{"set", "mode", "4"} << 0
        << R"(^Режим входа: 4 \(P100\))" << QStringList{"0x0130=4"} << 1;
    // Each name the device holds is one item, with its blank or empty: the index is the device's.
    QTest::newRow("set mode by a name after a name with a blank")
        << none << QStringList{"names 4-20,0 20,0-5,0-10"} << none << QByteArray()
        << port + QStringList{"set", "mode", "0-5", "--json"} << 0
        << R"("mode_name":"0-5",.*"value":2,"written":2)" << QStringList{"0x0130=2"} << 1;
    QTest::newRow("set mode by a name after an empty one")
        << none << QStringList{"names 4-20,,0-5"} << none << QByteArray()
        << port + QStringList{"set", "mode", "0-5"} << 0 << R"(^Режим входа: 2 \(0-5\))"
        << QStringList{"0x0130=2"} << 1;
    QTest::newRow("set mode by a name with a blank")
        << none << QStringList{"names 4-20,0 20,0-5,0-10"} << none << QByteArray()
        << port + QStringList{"set", "mode", "0 20"} << 0 << R"(^Режим входа: 1 \(0 20\))"
        << QStringList{"0x0130=1"} << 1;
    QTest::newRow("set, the device refuses with an exception")
        << none << QStringList{"lock 0x0134 on"} << none << QByteArray()
        << port + QStringList{"set", "4ma", "5"} << 5 << "^$" << none << 1;
    QTest::newRow("set, echoed but not taken")
        << none << QStringList{"lock 0x0021 ignore"} << none << QByteArray()
        << port + QStringList{"set", "point", "4"} << 5 << "^$" << QStringList{"0x0021=1"} << 1;
    QTest::newRow("set to another kind")
        << QStringList{"--kind", "ZAT10"} << none << none << QByteArray()
        << port + QStringList{"set", "point", "2"} << 4 << "^$" << none << 0;

    QTest::newRow("reset") << none << QStringList{"set 0x0134 500", "set 0x0021 3"} << none
                           << QByteArray() << port + QStringList{"reset"} << 0
                           << "^сброс выполнен: LUMO4-20\n$" << QStringList{"0x0134=0", "0x0021=1"}
                           << 1;
    QTest::newRow("reset refused")
        << none << QStringList{"drop 0xFF05", "set 0x0134 500"} << none << QByteArray()
        << port + QStringList{"reset", "--json"} << 5
        << R"(^\{"error":\{"code":5,"message":"[^"]*не подтвердил сброс[^"]*"\}\}\n$)"
        << QStringList{"0x0134=500"} << 1;

    QTest::newRow("save")
        << QStringList{"--kind", "LUMO4-20"}
        << QStringList{"set 0x0134 50", "set 0x0133 -1234", "set 0x0130 5"} << none << QByteArray()
        << port + QStringList{"save", "%FILE", "--json"} << 0
        << R"("decimal_point":1,.*"mode":5,"mode_name":"TCK","point_20ma":-123.4,)"
           R"("point_4ma":5)"
        << none << 0;
    QTest::newRow("save, a mode not in the device's list")
        << none << QStringList{"set 0x0130 12333"} << none << QByteArray()
        << port + QStringList{"save", "%FILE"} << 3 << "^$" << none << 0;
    QTest::newRow("save, a setting not answered")
        << none << QStringList{"drop 0x0133"} << none << QByteArray()
        << port + QStringList{"save", "%FILE"} << 3 << "^$" << none << 0;
    QTest::newRow("load --dry-run")
        << none << none << none << GoodConfig << port + QStringList{"load", "%FILE", "--dry-run"}
        << 0
        << R"(^Режим входа: 0 \(4-20\) -> 2 \(0-5\)\nПозиция запятой: 1 -> 2\n4 мА: 0 -> 12\n)"
           R"(20 мА: 100 \(без изменений\)\n$)"
        << QStringList{"0x0130=0", "0x0021=1", "0x0134=0"} << 0;
    QTest::newRow("load writes what differs")
        << none << QStringList{"set 0x0021 2"} << none << GoodConfig
        << port + QStringList{"load", "%FILE", "--json"} << 0
        << R"("changes":\[\{"from":0,"setting":"mode","status":"written","to":2\},)"
           R"(\{"from":2,"setting":"point","status":"unchanged","to":2\},)"
           R"(\{"from":0,"setting":"4ma","status":"written","to":12\},)"
           R"(\{"from":100,"setting":"20ma","status":"unchanged","to":100\}\],"complete":true)"
        << QStringList{"0x0130=2", "0x0021=2", "0x0134=120", "0x0133=1000"} << 2;
    QTest::newRow("load, a write refused half way")
        << none << QStringList{"lock 0x0134 on"} << none << Config("Point20mA=100", "Point20mA=50")
        << port + QStringList{"load", "%FILE", "--json"} << 5
        << R"(\{"from":0,"setting":"mode","status":"written","to":2\},.*)"
           R"("setting":"4ma","status":"failed".*"setting":"20ma","status":"not_written".*)"
           R"("complete":false)"
        << QStringList{"0x0130=2", "0x0021=2", "0x0133=1000"} << 3;
    QTest::newRow("load, a file for another kind")
        << none << none << none << Config("Kind=LUMO4-20", "Kind=ZAT10")
        << port + QStringList{"load", "%FILE"} << 6 << "^$" << none << 0;
    QTest::newRow("load, a mode the device does not have")
        << none << none << none << Config("InputModeName=0-5", "InputModeName=0-50")
        << port + QStringList{"load", "%FILE"} << 6 << "^$" << none << 0;
    QTest::newRow("load, mode index and name disagree")
        << none << none << none << Config("InputMode=2", "InputMode=3")
        << port + QStringList{"load", "%FILE"} << 6 << "^$" << none << 0;
    // The device has six modes, 0 to 5: the check is exact at the end of its list.
    QTest::newRow("load, the mode number just past the list")
        << none << none << none
        << Config("InputMode=2\r\nInputModeName=0-5", "InputMode=6\r\nInputModeName=")
        << port + QStringList{"load", "%FILE"} << 6 << "^$" << QStringList{"0x0130=0"} << 0;
    QTest::newRow("load, the last mode number of the list")
        << none << none << none
        << Config("InputMode=2\r\nInputModeName=0-5", "InputMode=5\r\nInputModeName=")
        << port + QStringList{"load", "%FILE"} << 0 << "" << QStringList{"0x0130=5"} << 3;
    QTest::newRow("load by mode name alone")
        << none << none << none << Config("InputMode=2", "InputMode=")
        << port + QStringList{"load", "%FILE"} << 0 << "" << QStringList{"0x0130=2"} << 3;

    QTest::newRow("bad usage --json")
        << none << none << none << QByteArray() << port + QStringList{"set", "4ma", "abc", "--json"}
        << 1 << R"(^\{"error":\{"code":1,"message":"4 мА: «abc» не число"\}\}\n$)" << none << 0;
    QTest::newRow("ports --json") << none << none << none << QByteArray()
                                  << QStringList{"ports", "--json"} << 0 << R"(^\{"ports":\[)"
                                  << none << 0;
    QTest::newRow("--help") << none << none << none << QByteArray() << QStringList{"--help"} << 0
                            << "Коды возврата:\n  0 .*\n  5 .*\n  6 " << none << 0;
    QTest::newRow("--version") << none << none << none << QByteArray() << QStringList{"--version"}
                               << 0 << "^lumo-cli \\d+\\.\\d+" << none << 0;
}

void TestCli::commands()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QStringList, simBefore);
    QFETCH(QStringList, env);
    QFETCH(QByteArray, file);
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, out);
    QFETCH(QStringList, regs);
    QFETCH(int, writes);

    Transmitter t(simArgs);
    for (const QString& c : simBefore)
        QVERIFY2(t.sim.command(c), qPrintable(t.sim.errorText()));
    const QString path = t.dir.filePath("config.ini");
    if (!file.isNull()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
    }
    args.replaceInStrings("%PORT", t.sim.ptyPath()).replaceInStrings("%FILE", path);

    const Run r = RunCli(args, env);
    QVERIFY2(r.code == code, qPrintable(Show(r)));
    QVERIFY2(QRegularExpression(out, QRegularExpression::DotMatchesEverythingOption)
                 .match(r.out)
                 .hasMatch(),
             qPrintable(Show(r)));
    // A failure says what failed, on one line of standard error; a success says nothing there.
    if (code == 0)
        QVERIFY2(r.err.isEmpty(), qPrintable(Show(r)));
    else
        QVERIFY2(r.err.count('\n') == 1 && r.err.startsWith("lumo-cli: "), qPrintable(Show(r)));
    if (args.contains("--json") && !r.out.isEmpty())
        QVERIFY2(AllJson(r.out), qPrintable(r.out));
    // With --json a failure is one object on standard output too, its last line, in one shape.
    if (args.contains("--json") && code != 0) {
        const QString last = r.out.split('\n', Qt::SkipEmptyParts).constLast();
        const QJsonObject error =
            QJsonDocument::fromJson(last.toUtf8()).object().value("error").toObject();
        QVERIFY2(error.value("code").toInt() == code &&
                     r.err.contains(error.value("message").toString()) &&
                     !error.value("message").toString().isEmpty(),
                 qPrintable(Show(r)));
    }
    for (const QString& reg : regs)
        QCOMPARE(reg.section('=', 0, 0) + "=" + t.reg(reg.section('=', 0, 0)), reg);
    QCOMPARE(Writes(t.requests()).size(), writes);
}

// Bad input: a clear message, the exit code, and nothing written to the device.
void TestCli::badInputWritesNothing_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    const QByteArray noFile;
    QTest::newRow("unknown command")
        << QStringList{"frobnicate"} << noFile << 1 << "неизвестная команда «frobnicate»";
    QTest::newRow("no command") << QStringList{} << noFile << 1 << "не указана команда";
    QTest::newRow("unknown option")
        << QStringList{"identify", "--colour"} << noFile << 1 << "неизвестный параметр --colour";
    QTest::newRow("missing --port")
        << QStringList{"identify", "--port"} << noFile << 1 << "после --port нет значения";
    QTest::newRow("missing -p") << QStringList{"identify", "-p"} << noFile << 1
                                << "ошибка в параметрах: после -p нет значения";
    QTest::newRow("no --port") << QStringList{"set", "4ma", "5"} << noFile << 1 << "не указан порт";
    QTest::newRow("port that does not exist")
        << QStringList{"--port", "/dev/lumo-no-such-port", "identify"} << noFile << 2
        << "порт /dev/lumo-no-such-port не найден";
    QTest::newRow("port held by another process")
        << QStringList{"--port", "%PORT", "set", "4ma", "5"} << noFile << 9 << "занят: его держит";
    QTest::newRow("port held, named through a link")
        << QStringList{"--port", "%LINK", "set", "4ma", "5"} << noFile << 9 << "занят";
    QTest::newRow("search on a port held")
        << QStringList{"search", "%PORT"} << noFile << 9 << "порт %PORT занят";
    QTest::newRow("point not a number")
        << QStringList{"--port", "%PORT", "set", "4ma", "abc"} << noFile << 1 << "«abc» не число";
    QTest::newRow("point with a comma and a point")
        << QStringList{"--port", "%PORT", "set", "20ma", "1,000.5"} << noFile << 1 << "не число";
    QTest::newRow("point above the register")
        << QStringList{"--port", "%PORT", "set", "4ma", "3277"} << noFile << 1
        << "3277 вне диапазона -3276…3276";
    QTest::newRow("point far above the register")
        << QStringList{"--port", "%PORT", "set", "4ma", "99999"} << noFile << 1
        << "99999 вне диапазона -3276…3276";
    QTest::newRow("point below the register")
        << QStringList{"--port", "%PORT", "set", "20ma", "-3276.9e1"} << noFile << 1
        << "вне диапазона";
    QTest::newRow("decimal point not a number")
        << QStringList{"--port", "%PORT", "set", "point", "two"} << noFile << 1
        << "не целое число от 0 до 9";
    QTest::newRow("decimal point out of range")
        << QStringList{"--port", "%PORT", "set", "point", "10"} << noFile << 1
        << "не целое число от 0 до 9";
    QTest::newRow("mode index past the list")
        << QStringList{"--port", "%PORT", "set", "mode", "6"} << noFile << 1
        << "режима «6» нет у прибора; его режимы: 4-20, 0-20, 0-5, 0-10, P100, TCK";
    QTest::newRow("mode name not in the list")
        << QStringList{"--port", "%PORT", "set", "mode", "4-21"} << noFile << 1
        << "режима «4-21» нет";
    QTest::newRow("unknown setting") << QStringList{"--port", "%PORT", "set", "span", "5"} << noFile
                                     << 1 << "неизвестная настройка «span»";
    QTest::newRow("set without a value")
        << QStringList{"--port", "%PORT", "set", "4ma"} << noFile << 1 << "set: нужны";
    QTest::newRow("address not a number")
        << QStringList{"--port", "%PORT", "--address", "one", "identify"} << noFile << 1
        << "--address: «one» не целое число";
    QTest::newRow("address out of range")
        << QStringList{"--port", "%PORT", "--address", "256", "identify"} << noFile << 1
        << "--address: 256 вне диапазона 1…255";
    QTest::newRow("baud not offered")
        << QStringList{"--port", "%PORT", "--baud", "12345", "identify"} << noFile << 1
        << "--baud: скорость 12345 не поддерживается";
    QTest::newRow("time-out out of range")
        << QStringList{"--port", "%PORT", "--timeout-ms", "5", "identify"} << noFile << 1
        << "--timeout-ms: 5 вне диапазона";
    QTest::newRow("negative interval")
        << QStringList{"--port", "%PORT", "--interval", "-5", "set", "point", "1"} << noFile << 1
        << "--interval: -5 вне диапазона";
    QTest::newRow("option of another command")
        << QStringList{"--port", "%PORT", "--dry-run", "set", "point", "1"} << noFile << 1
        << "--dry-run не относится к команде set";
    QTest::newRow("extra argument") << QStringList{"--port", "%PORT", "identify", "now"} << noFile
                                    << 1 << "лишний аргумент «now»";

    const QStringList load = {"--port", "%PORT", "load", "%FILE"};
    QTest::newRow("file missing") << QStringList{"--port", "%PORT", "load", "/nonexistent/x.ini"}
                                  << noFile << 6 << "не найден";
    QTest::newRow("file empty") << load << QByteArray("") << 6 << "пуст";
    QTest::newRow("file of blanks") << load << QByteArray(" \r\n\r\n") << 6 << "пуст";
    QByteArray binary;
    for (int i = 0; i < 4096; ++i)
        binary += char((i * 7919) & 0xFF);
    QTest::newRow("file binary") << load << binary << 6 << "не текстовый файл";
    QTest::newRow("file truncated") << load << GoodConfig.left(GoodConfig.indexOf("Point20mA") + 4)
                                    << 6 << "нет ключа Point20mA в разделе [Configuration]";
    QTest::newRow("file huge") << load << GoodConfig.repeated(20000) << 6 << "слишком большой";
    QTest::newRow("file, point not a number")
        << load << Config("Point4mA=12", "Point4mA=twelve") << 6 << "Point4mA=twelve: не число";
    QTest::newRow("file, point out of range") << load << Config("Point20mA=100", "Point20mA=5000")
                                              << 6 << "Point20mA=5000: вне диапазона";
    QTest::newRow("file, decimal point out of range")
        << load << Config("DecimalPoint=2", "DecimalPoint=12") << 6
        << "DecimalPoint=12: не целое число от 0 до 9";
    QTest::newRow("file, no kind") << load << Config("Kind=LUMO4-20", "Kind=") << 6 << "Kind пуст";
    QTest::newRow("file, point in hundredths")
        << load << Config("Point4mA=12", "Point4mA=12.25") << 6
        << "Point4mA=12.25: не число с точностью до десятых";
    QTest::newRow("file, a key twice")
        << load << GoodConfig + "Point4mA=13\r\n"
        << 6 << "строка 9: ключ Point4mA в разделе [Configuration] уже был в строке 6";
    QTest::newRow("file, a section twice") << load << GoodConfig + "[device]\r\nKind=ZAT10\r\n"
                                           << 6 << "строка 9: раздел [device] уже был в строке 1";
    QTest::newRow("file, mode not a number")
        << load << Config("InputMode=2", "InputMode=-1") << 6 << "InputMode=-1: не номер режима";
}

void TestCli::badInputWritesNothing()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, file);
    QFETCH(int, code);
    QFETCH(QString, message);

    Transmitter t;
    const QString path = t.dir.filePath("config.ini");
    if (!file.isNull()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
    }
    const QString link = t.dir.filePath("line");
    QVERIFY(QFile::link(t.sim.ptyPath(), link));
    args.replaceInStrings("%PORT", t.sim.ptyPath())
        .replaceInStrings("%FILE", path)
        .replaceInStrings("%LINK", link);
    message.replace("%PORT", t.sim.ptyPath());

    PortHolder holder;
    if (QByteArray(QTest::currentDataTag()).contains("held"))
        QVERIFY(holder.hold(t.sim.ptyPath()));

    const Run r = RunCli(args);
    holder.release();
    QVERIFY2(r.code == code, qPrintable(Show(r)));
    QVERIFY2(r.err.startsWith("lumo-cli: ") && r.err.count('\n') == 1 && r.err.contains(message),
             qPrintable(Show(r)));
    QVERIFY2(r.out.isEmpty(), qPrintable(Show(r)));
    QCOMPARE(Writes(t.requests()), QStringList());
}

// The transmitter goes silent once the connect has read the input mode: the write that follows is
// never echoed. The long period leaves time to silence it before the first poll cycle.
void TestCli::writeNeverEchoed()
{
    Transmitter t;
    const Run r = RunCli({"--port", t.sim.ptyPath(), "--interval", "1000", "set", "4ma", "5"}, {},
                         [&](QProcess&) {
                             QVERIFY(t.waitForRequest(":0103013000"));
                             QVERIFY(t.sim.command("silent on"));
                         });
    QVERIFY2(r.code == 5, qPrintable(Show(r)));
    QVERIFY2(r.err.contains("не подтвердил запись (нет эха)"), qPrintable(Show(r)));
    QCOMPARE(Writes(t.requests()), QStringList{":01060134003292"});
    QCOMPARE(t.reg("0x0134"), QString("0"));
}

// The line is lost after the transmitter took the second write of a load but before its echo
// came: the first is reported written, the second sent but not confirmed (the transmitter holds
// it), the third not written. The long period leaves time to slow the transmitter down between
// the first write's read-back and the second write.
void TestCli::loadLineLostHalfWay()
{
    Transmitter t;
    const QString file = t.dir.filePath("config.ini");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(GoodConfig) > 0);
    f.close();
    const Run r = RunCli({"--port", t.sim.ptyPath(), "--interval", "1000", "load", file, "--json"},
                         {}, [&](QProcess&) {
                             QVERIFY(t.waitForRequest(":0106013000"));
                             QVERIFY(t.waitForRequest(":0103013000", 2)); // the mode read back
                             QVERIFY(t.sim.command("delay 400"));
                             QVERIFY(t.waitForRequest(":0106002100"));
                             QVERIFY(t.sim.command("unplug"));
                         });
    QVERIFY2(r.code == 3, qPrintable(Show(r)));
    QVERIFY2(r.err.contains("связь с прибором на") &&
                 r.err.contains("загрузка не закончена: записано — Режим входа; отправлено, но "
                                "не подтверждено (могло быть записано) — Позиция запятой; не "
                                "записано — 4 мА\n"),
             qPrintable(Show(r)));
    QVERIFY2(r.out.contains(R"("setting":"mode","status":"written")") &&
                 r.out.contains(R"("setting":"point","status":"unconfirmed")") &&
                 r.out.contains(R"("setting":"4ma","status":"not_written")"),
             qPrintable(Show(r)));
    QCOMPARE(t.reg("0x0130"), QString("2"));
    QCOMPARE(t.reg("0x0021"), QString("2"));
    QCOMPARE(t.reg("0x0134"), QString("0"));
}

// Ctrl+C while watch records: exit 0, and the file holds the byte order mark, the header and
// whole rows only, each ended, as many as went to standard output.
void TestCli::watchCtrlCLeavesCompleteFile()
{
    Transmitter t;
    const QString csv = t.dir.filePath("log.csv");
    const auto rowsIn = [&] {
        QFile f(csv);
        return f.open(QIODevice::ReadOnly) ? f.readAll().count("\r\n") - 1 : 0;
    };
    const Run r = RunCli({"--port", t.sim.ptyPath(), "watch", "--interval", "0", "--csv", csv}, {},
                         [&](QProcess& p) {
                             QTRY_VERIFY_WITH_TIMEOUT(rowsIn() >= 5, 20000);
                             ::kill(pid_t(p.processId()), SIGINT);
                         });
    QVERIFY2(r.code == 0, qPrintable(Show(r)));
    QVERIFY2(r.err.isEmpty(), qPrintable(Show(r)));

    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    QVERIFY(bytes.endsWith("\r\n"));
    QList<QByteArray> lines = bytes.mid(3).split('\n');
    QVERIFY(lines.takeLast().isEmpty());
    QCOMPARE(lines.takeFirst(), QByteArray("Дата и время,\"Время, с\",На входе,Код входа,Код ЦАП,"
                                           "\"На выходе, мА\",4 мА,20 мА,Позиция запятой,"
                                           "Режим входа\r"));
    const QRegularExpression row(R"(^\d{4}-\d\d-\d\dT[\d:.]+,[\d.]+,[-\d.]+,-?\d+,\d+,[\d.]+,)"
                                 R"(0,100,1,4-20\r$)");
    for (const QByteArray& line : lines)
        QVERIFY2(row.match(QString::fromUtf8(line)).hasMatch(), line.constData());
    QVERIFY(lines.size() >= 5);
    QCOMPARE(r.out.count('\n') - 1, lines.size());
}

// The transmitter goes silent while watch runs: its rows go on, empty, and the end is the exit
// code of a device that does not answer, not success.
void TestCli::watchEndsAsNoAnswerAfterASilentCycle()
{
    Transmitter t;
    // No value in the row; the input mode read at the connect stays.
    const QRegularExpression emptyRow(R"(\n\d{4}-\d\d-\d\dT[^,]*,[\d.]+,,,,,,,,[^,\n]*\n)");
    QString out;
    const Run r = RunCli(
        {"--port", t.sim.ptyPath(), "--timeout-ms", "50", "watch", "--interval", "0"}, {},
        [&](QProcess& p) {
            QTRY_VERIFY_WITH_TIMEOUT(
                (out += QString::fromUtf8(p.readAllStandardOutput())).count('\n') >= 3, 20000);
            QVERIFY(t.sim.command("silent on"));
            QTRY_VERIFY_WITH_TIMEOUT(
                emptyRow.match(out += QString::fromUtf8(p.readAllStandardOutput())).hasMatch(),
                20000);
            ::kill(pid_t(p.processId()), SIGINT);
        });
    QVERIFY2(r.code == 3 && r.err.contains("не ответил в последнем цикле"), qPrintable(Show(r)));
    const QString all = out + r.out;
    QVERIFY2(QRegularExpression(R"(,,,,,,,,[^,\n]*\n$)").match(all).hasMatch(), qPrintable(all));
}

// A transmitter that turns later than the poll's wait while watched: each of its replies would
// land in the next request's wait, which asks for another register with a reply of the same
// shape. No row may hold a value of another register; the rows go empty and the watch ends as
// one that got no answer.
void TestCli::watchLaterThanTheWaitShowsNoValueOfAnotherRegister()
{
    Transmitter t;
    for (const char* c : {"set 0 1234", "set 0x21 3", "set 0x135 32768", "set 0x134 111",
                          "set 0x133 2222"})
        QVERIFY(t.sim.command(c));
    QString out;
    const Run r = RunCli({"--port", t.sim.ptyPath(), "watch", "--interval", "0", "--count", "4"}, {},
                         [&](QProcess& p) {
                             QTRY_VERIFY_WITH_TIMEOUT(
                                 (out += QString::fromUtf8(p.readAllStandardOutput()))
                                         .count('\n') >= 3,
                                 20000);
                             QVERIFY(t.sim.command("delay 600"));
                         });
    QVERIFY2(r.code == 3, qPrintable(Show(r)));
    const QStringList rows = (out + r.out).split('\n', Qt::SkipEmptyParts).mid(1);
    QCOMPARE(rows.size(), 4);
    QVERIFY2(rows.last().contains(",,,,,,,"), qPrintable(rows.last())); // the late cycle: nothing
    const QStringList own = {"1.234", "1234", "32768", "12", "11.1", "222.2", "3"};
    for (const QString& row : rows) {
        const QStringList fields = row.split(',');
        QVERIFY2(fields.size() >= 9, qPrintable(row));
        for (int i = 0; i < own.size(); ++i)
            QVERIFY2(fields[2 + i].isEmpty() || fields[2 + i] == own[i],
                     qPrintable(QString("column %1 of %2").arg(2 + i).arg(row)));
    }
}

// save on one transmitter, load onto another with other settings: the second ends up with the
// first's settings to the tenth the device keeps, and only what differed was written.
void TestCli::saveThenLoadOntoAnotherTransmitter()
{
    Transmitter a, b;
    for (const char* c : {"set 0x0130 3", "set 0x0021 2", "set 0x0134 -55", "set 0x0133 2505"})
        QVERIFY(a.sim.command(c));
    for (const char* c : {"set 0x0134 -51", "set 0x0133 2505"})
        QVERIFY(b.sim.command(c));
    const QString file = a.dir.filePath("bench.ini");

    Run r = RunCli({"--port", a.sim.ptyPath(), "save", file}, {"LC_ALL=C"});
    QVERIFY2(r.code == 0, qPrintable(Show(r)));
    QVERIFY2(Contents(file).contains("Point4mA=-5.5") && Contents(file).contains("Point20mA=250.5"),
             Contents(file).constData());
    r = RunCli({"--port", b.sim.ptyPath(), "load", file}, {"LC_ALL=C"});
    QVERIFY2(r.code == 0, qPrintable(Show(r)));
    QCOMPARE(r.out, QString("Режим входа: 0 (4-20) -> 3 (0-10)\n"
                            "Позиция запятой: 1 -> 2\n"
                            "4 мА: -5.1 -> -5.5\n"
                            "20 мА: 250.5 (без изменений)\n"
                            "записано: Режим входа\n"
                            "записано: Позиция запятой\n"
                            "записано: 4 мА\n"));
    for (const char* reg : {"0x0130", "0x0021", "0x0134", "0x0133"})
        QCOMPARE(b.reg(reg), a.reg(reg));
    QCOMPARE(Writes(b.requests()).size(), 3);
    QCOMPARE(Writes(a.requests()).size(), 0);

    // Loaded again: nothing differs, nothing is written.
    r = RunCli({"--port", b.sim.ptyPath(), "load", file});
    QVERIFY2(r.code == 0, qPrintable(Show(r)));
    QCOMPARE(Writes(b.requests()).size(), 3);
}

// Lines in name order: a silent one, one with another kind at another address, the device, and a
// line after it, which the search (trying every line at once) may probe but never connects to.
void TestCli::searchFindsTheLineWithTheDevice()
{
    QTemporaryDir dir;
    Transmitter silent({"--silent", "--link", dir.filePath("a-silent")});
    Transmitter other(
        {"--kind", "ZAT10", "--no-broadcast", "--address", "9", "--link", dir.filePath("b-other")});
    Transmitter device({"--address", "4", "--link", dir.filePath("c-device")});
    Transmitter after({"--link", dir.filePath("d-after")});
    const QStringList lines = {dir.filePath("d-after"), dir.filePath("c-device"),
                               dir.filePath("b-other"), dir.filePath("a-silent")};

    Run r = RunCli(QStringList{"search", "--json"} + lines);
    QVERIFY2(r.code == 0, qPrintable(Show(r)));
    QVERIFY2(AllJson(r.out), qPrintable(r.out));
    const QJsonObject found = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(found.value("port").toString(), dir.filePath("c-device"));
    QCOMPARE(found.value("baud").toInt(), 9600);
    QCOMPARE(found.value("address").toInt(), 4);
    QVERIFY(!silent.requests().isEmpty());
    QVERIFY(!other.requests().isEmpty());
    for (const QString& request : after.requests()) // no input-mode names, no mode
        QVERIFY2(request.mid(3, 6) != "030200" && request.mid(3, 6) != "030130",
                 qPrintable(request));

    // Without the device: nothing found (3); with only another kind answering: 4.
    r = RunCli({"search", dir.filePath("a-silent")});
    QVERIFY2(r.code == 3 && r.err.contains("прибор не найден"), qPrintable(Show(r)));
    r = RunCli({"search", dir.filePath("d-after"), "--verbose"});
    QVERIFY2(r.code == 0 && r.err.contains("поиск: " + dir.filePath("d-after") + "@9600"),
             qPrintable(Show(r)));
    QVERIFY(after.sim.command("kind ZAT10"));
    r = RunCli({"search", dir.filePath("d-after")});
    QVERIFY2(r.code == 4 && r.err.contains("другого типа"), qPrintable(Show(r)));
    // The device answering later than the time-out: not another kind, but no answer in time. A
    // search's probes see a reply 60 ms late only when it comes during the probe after; a machine
    // slow enough (a sanitizer build) may tick its 50 ms late and take it in time, never as
    // another kind.
    QVERIFY(after.sim.command("kind LUMO4-20") && after.sim.command("delay 60"));
    r = RunCli({"--timeout-ms", "50", "search", dir.filePath("d-after")});
    QVERIFY2((r.code == 3 && r.err.contains("--timeout-ms 50")) || r.code == 0,
             qPrintable(Show(r)));
}

// Silent lines are searched at once, each with the search's own exchange (probe A, then probe B
// after its time-out); the lines are named in their order, as a search in turn names them.
void TestCli::searchTriesTheLinesAtOnce()
{
    QTemporaryDir dir;
    std::vector<std::unique_ptr<Transmitter>> lines;
    QStringList names;
    for (const char* name : {"a", "b", "c"}) {
        names << dir.filePath(name);
        lines.push_back(std::make_unique<Transmitter>(
            QStringList{"--silent", "--log-monotonic", "--link", names.last()}));
    }
    const Run r = RunCli(QStringList{"search", "--verbose"} + names);
    QVERIFY2(r.code == 3 && r.err.contains("прибор не найден"), qPrintable(Show(r)));
    QStringList labels;
    for (const QString& line : r.err.split('\n'))
        if (line.contains("поиск: "))
            labels << line.section("поиск: ", 1);
    QCOMPARE(labels, QStringList({names[0] + "@9600", names[1] + "@9600", names[2] + "@9600"}));

    // Each line's exchange, from its first request to its last, overlaps every other line's.
    QList<QPair<double, double>> spans;
    for (const auto& t : lines) {
        QFile f(t->log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QStringList requests;
        QList<double> at;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const int rx = line.indexOf(" rx :");
            if (rx < 0)
                continue;
            at << line.left(line.indexOf(' ')).toDouble();
            requests << QString::fromLatin1(line.mid(rx + 4)).section("\\r", 0, 0);
        }
        QCOMPARE(requests, QStringList({":FF0300000001FD", ":010300000001FB"}));
        spans << qMakePair(at.first(), at.last());
    }
    for (const auto& one : spans)
        for (const auto& other : spans)
            QVERIFY2(one.first <= other.second && other.first <= one.second,
                     "the lines were searched one after another");
}

// A transmitter answering half a wait too late, on the line before the device: its reply to probe A
// comes during probe B's wait and fits it (address 1, one register). The search does not stop at
// that line, and connects to the device on the next.
void TestCli::searchPassesOverALateDevice()
{
    QTemporaryDir dir;
    Transmitter late({"--delay-ms", "150", "--link", dir.filePath("a-late")});
    Transmitter device({"--address", "4", "--link", dir.filePath("b-device")});
    const Run r = RunCli({"--timeout-ms", "100", "search", "--json", dir.filePath("a-late"),
                          dir.filePath("b-device")});
    QVERIFY2(r.code == 0, qPrintable(Show(r)));
    const QJsonObject found = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(found.value("port").toString(), dir.filePath("b-device"));
    QCOMPARE(found.value("address").toInt(), 4);
    for (const QString& request : late.requests()) // never identified
        QVERIFY2(request.mid(5, 4) == "0000", qPrintable(late.requests().join(' ')));
}

void TestCli::lateDeviceIsTimedAndNamed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("code");
    QTest::newRow("LUMO4-20, 200 ms") << "LUMO4-20" << 200 << 3;
    QTest::newRow("LUMO4-20, 600 ms") << "LUMO4-20" << 600 << 3;
    QTest::newRow("ZAT10, 100 ms") << "ZAT10" << 100 << 4;
    QTest::newRow("ZAT5, 100 ms") << "ZAT5" << 100 << 4;
}

// A transmitter that answers later than --timeout-ms: the time it takes is measured on a quiet
// line, the --timeout-ms suggested then works, and one of another kind is named by its own kind.
void TestCli::lateDeviceIsTimedAndNamed()
{
    QFETCH(QString, kind);
    QFETCH(int, delay);
    QFETCH(int, code);
    Transmitter t({"--kind", kind, "--delay-ms", QString::number(delay)});
    const QStringList port = {"--port", t.sim.ptyPath()};
    Run r = RunCli(port + QStringList{"--timeout-ms", "50", "identify"});
    QVERIFY2(r.code == code, qPrintable(Show(r)));
    QVERIFY2(r.err.contains(kind), qPrintable(Show(r)));
    const QRegularExpression took("через (\\d+) мс");
    const auto m = took.match(r.err);
    QVERIFY2(m.hasMatch(), qPrintable(Show(r)));
    const int ms = m.captured(1).toInt();
    QVERIFY2(ms >= delay && ms < delay + 100, qPrintable(Show(r)));
    if (kind != "LUMO4-20")
        return;
    const auto suggested = QRegularExpression("например до (\\d+)").match(r.err);
    QVERIFY2(suggested.hasMatch(), qPrintable(Show(r)));
    r = RunCli(port + QStringList{"--timeout-ms", suggested.captured(1), "identify"});
    QVERIFY2(r.code == 0 && r.out == "LUMO4-20\n", qPrintable(Show(r)));
}

// Only a plain file is replaced. A device node is written into (the full device refuses, with the
// system's own message in the user's language), a fifo's reader gets the file, and what
// /dev/stdout points to gets it added after what the shell's ">>" keeps there.
void TestCli::saveWritesIntoWhatIsNotAPlainFile()
{
    Transmitter t;
    const QStringList port = {"--port", t.sim.ptyPath()};

    const QString full = t.dir.filePath("full");
    QVERIFY(MakeFullDevice(full));
    Run r = RunCli(port + QStringList{"save", full}, {"LC_ALL=ru_RU.UTF-8"});
    QVERIFY2(r.code == 6 && r.err.contains(SystemMessage(ENOSPC, "ru_RU.UTF-8")),
             qPrintable(Show(r)));
    QVERIFY(IsCharDevice(full));

    const QString fifo = t.dir.filePath("fifo");
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    r = RunCli(port + QStringList{"save", fifo});
    QVERIFY2(r.code == 6 && r.err.contains("никто не читает"), qPrintable(Show(r)));
    QProcess reader;
    reader.start("cat", {fifo});
    QVERIFY(reader.waitForStarted());
    r = RunCli(port + QStringList{"save", fifo});
    QVERIFY2(r.code == 0, qPrintable(Show(r)));
    QVERIFY(reader.waitForFinished(10000));
    QVERIFY(reader.readAllStandardOutput().contains("Kind=LUMO4-20"));
    QVERIFY(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());

    const QString kept = t.dir.filePath("keep.txt");
    QVERIFY(WriteFile(kept, "earlier\n"));
    r = RunCli(port + QStringList{"save", "/dev/stdout"}, {}, {},
               [&](QProcess& p) { p.setStandardOutputFile(kept, QIODevice::Append); });
    QVERIFY2(r.code == 0, qPrintable(Show(r)));
    const QByteArray bytes = Contents(kept);
    QVERIFY2(bytes.startsWith("earlier\n") && bytes.contains("[Device]\nKind=LUMO4-20") &&
                 bytes.endsWith("позиция запятой 1\n"),
             bytes.constData());

    // A descriptor the shell opened for it ("3>>"), named through /dev/fd or /proc: written
    // into as /dev/stdout is, never replaced by a new file of the same name.
    for (const char* name : {"/dev/fd/3", "/proc/self/fd/3"}) {
        const QString opened = t.dir.filePath("opened.txt");
        QVERIFY(WriteFile(opened, "earlier\n"));
        struct stat before = {}, after = {};
        QVERIFY(::stat(QFile::encodeName(opened).constData(), &before) == 0);
        QProcess p;
        p.start("bash", {"-c", R"(exec 3>>"$1" && exec "$2" --timeout-ms 500 --port "$3" save "$4")",
                         "bash", opened, LUMO_CLI_BINARY, t.sim.ptyPath(), name});
        QVERIFY(p.waitForFinished(RunTimeoutMs));
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
                 p.readAllStandardError().constData());
        const QByteArray added = Contents(opened);
        QVERIFY2(added.startsWith("earlier\n") && added.contains("[Device]\nKind=LUMO4-20") &&
                     added.endsWith("DecimalPoint=1\n"),
                 qPrintable(QString(name) + ": " + added));
        QVERIFY(::stat(QFile::encodeName(opened).constData(), &after) == 0);
        QCOMPARE(after.st_ino, before.st_ino);
    }
    QCOMPARE(Writes(t.requests()).size(), 0);
}

// Standard output on a full device: the command fails and says so, never exit 0 with nothing
// written.
void TestCli::outputThatCannotBeWrittenFails_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("read --json") << QStringList{"--port", "%PORT", "read", "--json"};
    QTest::newRow("identify") << QStringList{"--port", "%PORT", "identify"};
    QTest::newRow("watch") << QStringList{"--port", "%PORT", "watch", "--interval", "0"};
    QTest::newRow("ports") << QStringList{"ports"};
}

void TestCli::outputThatCannotBeWrittenFails()
{
    QFETCH(QStringList, args);
    Transmitter t;
    const QString full = t.dir.filePath("full");
    QVERIFY(MakeFullDevice(full));
    args.replaceInStrings("%PORT", t.sim.ptyPath());
    const Run r = RunCli(args, {"LC_ALL=ru_RU.UTF-8"}, {},
                         [&](QProcess& p) { p.setStandardOutputFile(full); });
    QVERIFY2(r.code == 6 && r.err.startsWith("lumo-cli: стандартный вывод не записывается: " +
                                             SystemMessage(ENOSPC, "ru_RU.UTF-8")),
             qPrintable(Show(r)));
}

// watch --csv adds rows to its own recording (same header, whole lines) and never empties or
// replaces a file: another file is refused as it is, a device node is written into.
void TestCli::watchCsvAddsOnlyToItsOwnRecording()
{
    Transmitter t;
    const QStringList watch = {"--port", t.sim.ptyPath(), "watch", "--interval", "0", "--count"};
    const QString csv = t.dir.filePath("log.csv");

    Run r = RunCli(watch + QStringList{"2", "--csv", csv}, {"LC_ALL=C"});
    QVERIFY2(r.code == 0, qPrintable(Show(r)));
    r = RunCli(watch + QStringList{"3", "--csv", csv}, {"LC_ALL=C"});
    QVERIFY2(r.code == 0, qPrintable(Show(r)));
    const QByteArray log = Contents(csv);
    QVERIFY2(log.startsWith("\xEF\xBB\xBF\xD0\x94") && log.count("\r\n") == 6 &&
                 log.count("Дата и время") == 1,
             log.constData());

    // The same file where the system writes ";" and ",": other columns, refused untouched.
    r = RunCli(watch + QStringList{"1", "--csv", csv}, {"LC_ALL=ru_RU.UTF-8"});
    QVERIFY2(r.code == 6 && r.err.contains("первая строка — не заголовок"), qPrintable(Show(r)));
    QCOMPARE(Contents(csv), log);
    const QString other = t.dir.filePath("other.csv");
    QVERIFY(WriteFile(other, "a,b\r\n1,2\r\n"));
    r = RunCli(watch + QStringList{"1", "--csv", other});
    QVERIFY2(r.code == 6, qPrintable(Show(r)));
    QCOMPARE(Contents(other), QByteArray("a,b\r\n1,2\r\n"));
    // Our own recording whose last line was cut (a crash, a full disk): no row is added after the
    // cut line, where it would be glued to it.
    for (const int cut : {2, 1, 17}) {
        const QString broken = t.dir.filePath("cut.csv");
        QVERIFY(WriteFile(broken, log.chopped(cut)));
        r = RunCli(watch + QStringList{"1", "--csv", broken}, {"LC_ALL=C"});
        QVERIFY2(r.code == 6 && r.err.contains("последняя строка не закончена"),
                 qPrintable(Show(r)));
        QCOMPARE(Contents(broken), log.chopped(cut));
    }

    // A full disk: the system's message in the user's language, the node left as it was.
    const QString full = t.dir.filePath("full");
    QVERIFY(MakeFullDevice(full));
    r = RunCli(watch + QStringList{"1", "--csv", full}, {"LC_ALL=ru_RU.UTF-8"});
    const QString message = SystemMessage(ENOSPC, "ru_RU.UTF-8");
    QVERIFY2(r.code == 6 && r.err.contains(message) && !r.err.contains("Unknown error"),
             qPrintable(Show(r)));
    QVERIFY(IsCharDevice(full));
}

int main(int argc, char** argv)
{
    if (const int held = HoldPortIfAsked(argc, argv); held >= 0)
        return held;
    QCoreApplication app(argc, argv);
    TestCli test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_cli.moc"

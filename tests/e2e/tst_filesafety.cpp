// What the user keeps survives a hostile world: a disk that really fills (a small tmpfs mounted in
// this test's own mount namespace), another writer in the same recording, a link that loops, a
// program ended by a signal, a port another program holds with flock or a lock file left by a
// process that no longer runs. Where the test cannot have a namespace of its own (not root), the
// cases that need one are skipped with a message.
#include "common/ProfileFile.h"
#include "support/Files.h"
#include "support/SimProcess.h"
#include "support/SmallDisk.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <optional>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumo::test;

namespace {

struct Run {
    int code = -1;
    bool signalled = false;
    QString out, err;
};

QString Show(const Run& r)
{
    return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3").arg(r.code).arg(r.out, r.err);
}

Run Finish(QProcess& p)
{
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
    }
    Run r;
    r.signalled = p.exitStatus() != QProcess::NormalExit;
    r.code = r.signalled ? -1 : p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

void Start(QProcess& p, const QString& program, const QStringList& args,
           const QStringList& env = {})
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("LC_ALL", "C.UTF-8");
    for (const QString& kv : env)
        e.insert(kv.section('=', 0, 0), kv.section('=', 1));
    p.setProcessEnvironment(e);
    p.start(program, args);
    p.waitForStarted(5000);
}

Run RunCli(QStringList args, const QStringList& env = {},
           const std::function<void(QProcess&)>& during = {})
{
    if (!args.contains("--timeout-ms"))
        args = QStringList{"--timeout-ms", "500"} + args;
    QProcess p;
    Start(p, QStringLiteral(LUMO_CLI_BINARY), args, env);
    if (during)
        during(p);
    return Finish(p);
}

// A transmitter on a pty.
struct Transmitter {
    SimProcess sim;
    explicit Transmitter(const QStringList& args = {})
    {
        if (!sim.start(args))
            qFatal("%s", qPrintable(sim.errorText()));
    }
    QString port() const { return sim.ptyPath(); }
};

// Where QSerialPort keeps the lock file of a pseudo-terminal.
QString LockFileOf(const QString& pty)
{
    QString name = pty.mid(5);
    name.replace('/', '_');
    for (const char* folder : {"/var/lock", "/run/lock"})
        if (QFileInfo(QLatin1String(folder)).isDir())
            return QLatin1String(folder) + "/LCK.." + name;
    return {};
}

const QByteArray OldConfig = "[Device]\r\nKind=LUMO4-20\r\n[Configuration]\r\nInputMode=0\r\n"
                             "InputModeName=4-20\r\nPoint4mA=3\r\nPoint20mA=97\r\n"
                             "DecimalPoint=0\r\n";

const QRegularExpression OurRow(R"(^\d{4}-\d\d-\d\dT[\d:.]+,[\d.]+,[-\d.]*,-?\d*,\d*,[\d.]*,)"
                                R"(\d*,\d*,\d*,[-\w]*\r$)");

// Whether the process has a handler of its own for the signal: the caught-signals mask the
// kernel shows for it.
bool Catches(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}

// Whoever runs the test, a user that file permissions stop: as root (CI), "nobody"; otherwise this
// user. A read-only file is then truly read-only to the program under test.
struct OrdinaryUser {
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    bool switched = false; // root, and the programs run as another user
    OrdinaryUser()
    {
        if (::geteuid() != 0)
            return;
        if (const passwd* pw = ::getpwnam("nobody")) {
            uid = pw->pw_uid;
            gid = pw->pw_gid;
            switched = true;
        }
    }
    // Gives the user a path the test made (a folder to work in, a file of theirs).
    bool own(const QString& path) const
    {
        return !switched || ::chown(QFile::encodeName(path).constData(), uid, gid) == 0;
    }
    // lumo-cli with the arguments, as this user.
    Run runCli(const QStringList& args) const
    {
        QProcess p;
        if (switched)
            Start(p, "setpriv",
                  QStringList{"--reuid=" + QString::number(uid), "--regid=" + QString::number(gid),
                              "--clear-groups", LUMO_CLI_BINARY, "--timeout-ms", "500"} +
                      args);
        else
            Start(p, LUMO_CLI_BINARY, QStringList{"--timeout-ms", "500"} + args);
        return Finish(p);
    }
    // `work` in a child process as this user; its exit code (-1 when it did not end normally).
    int runChild(const std::function<int()>& work) const
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (switched && (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
                             ::setresuid(uid, uid, uid) != 0))
                ::_exit(99);
            ::_exit(work());
        }
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }
};

ino_t InodeOf(const QString& path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

class TestFileSafety : public QObject {
    Q_OBJECT
private slots:
    void saveOnAFullDiskKeepsTheOldFile_data();
    void saveOnAFullDiskKeepsTheOldFile();
    void settingsFileOnAFullDiskStaysWhole();
    void saveRefusesALoopOfLinks();
    void saveFollowsARelativeLinkFromItsOwnFolder_data();
    void saveFollowsARelativeLinkFromItsOwnFolder();
    void readOnlyFileIsNotReplaced_data();
    void readOnlyFileIsNotReplaced();
    void recordingBesideAnotherWriterOnAFullDisk();
    void twoRecordingsIntoOneFileKeepEachOthersRows();
    void failedSyncOfARecordingIsReportedAtTheNextRow();
    void errorsOnStandardErrorOneLineNoQtWarnings();
    void signalEndsWatchAsItsOwnEnd_data();
    void signalEndsWatchAsItsOwnEnd();
    void signalDuringSetOrLoadReportsTheWriteUnconfirmed_data();
    void signalDuringSetOrLoadReportsTheWriteUnconfirmed();
    void signalEndsTheWindowAsItsOwnExit_data();
    void signalEndsTheWindowAsItsOwnExit();
    void portHeldWithFlockIsBusy();
    void portWithoutPermissionNamesTheGroup();
    void searchNamesThePortItCouldNotOpen();
    void staleLockFileIsNamed();
};

// save on a disk with no room: exit 6 with the system's reason, the old file as it was (or still
// no file), and no half-written file left beside it. With only the temporary folder full, the
// target's own healthy disk gets nothing either.
void TestFileSafety::saveOnAFullDiskKeepsTheOldFile_data()
{
    QTest::addColumn<bool>("oldFile");
    QTest::addColumn<bool>("onlyTmpFull");
    QTest::newRow("a good file there") << true << false;
    QTest::newRow("no file there") << false << false;
    QTest::newRow("only the temporary folder full, a file there") << true << true;
    QTest::newRow("only the temporary folder full, no file") << false << true;
}

void TestFileSafety::saveOnAFullDiskKeepsTheOldFile()
{
    QFETCH(bool, oldFile);
    QFETCH(bool, onlyTmpFull);
    SmallDisk disk;
    REQUIRE_SMALL_DISK(disk);
    QTemporaryDir healthy;
    const QString target = onlyTmpFull ? healthy.filePath("old.ini") : disk.path("old.ini");
    if (oldFile)
        QVERIFY(WriteFile(target, OldConfig));
    disk.fill();
    const QStringList before = disk.names();

    Transmitter t;
    const QStringList env = onlyTmpFull ? QStringList{"TMPDIR=" + disk.path("")} : QStringList{};
    const Run r = RunCli({"--port", t.port(), "save", target}, env);
    QVERIFY2(r.code == 6 && r.err.contains(std::strerror(ENOSPC)) && r.out.isEmpty(),
             qPrintable(Show(r)));
    QCOMPARE(QFileInfo::exists(target), oldFile);
    if (oldFile)
        QCOMPARE(Contents(target), OldConfig);
    QCOMPARE(disk.names(), before);
    if (onlyTmpFull)
        QCOMPARE(QDir(healthy.path()).entryList(QDir::Files | QDir::Hidden).size(), int(oldFile));

    // Room again: the same command saves.
    disk.makeRoom();
    const Run ok = RunCli({"--port", t.port(), "save", target}, env);
    QVERIFY2(ok.code == 0, qPrintable(Show(ok)));
    QVERIFY(Contents(target).contains("Kind=LUMO4-20") && Contents(target) != OldConfig);
}

// The window writes the skin's name into its settings file at every start: on a full disk the
// write fails (the window then shows its INI error) and the file keeps every line.
void TestFileSafety::settingsFileOnAFullDiskStaysWhole()
{
    SmallDisk disk;
    REQUIRE_SMALL_DISK(disk);
    const QString ini = disk.path("lumo-config.INI");
    const QByteArray old = "[ADC]\r\nPeriod=300\r\n[Settings]\r\nSkin=Wood (internal)\r\n";
    QVERIFY(WriteFile(ini, old));
    disk.fill();
    lumo::ProfileFile file(ini);
    QVERIFY(!file.writeString("Settings", "Skin", "Pulsar (internal)"));
    QCOMPARE(Contents(ini), old);
    QVERIFY(!file.writeString("Settings", "Skin", "Wood (internal)"));
    QCOMPARE(Contents(ini), old);
    disk.makeRoom();
    QVERIFY(file.writeString("Settings", "Skin", "Pulsar (internal)"));
    QCOMPARE(Contents(ini), QByteArray(old).replace("Wood", "Pulsar"));
}

// A link that leads back to itself is no file to save into: refused, the links left as they are.
void TestFileSafety::saveRefusesALoopOfLinks()
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.ini"), b = dir.filePath("b.ini");
    QVERIFY(QFile::link(b, a) && QFile::link(a, b));
    Transmitter t;
    const Run r = RunCli({"--port", t.port(), "save", a});
    QVERIFY2(r.code == 6 && r.err.contains(std::strerror(ELOOP)), qPrintable(Show(r)));
    QVERIFY(QFileInfo(a).isSymLink() && QFileInfo(b).isSymLink());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden).size(), 2);
}

// A relative link names its target from the folder the link is in, as the system follows it: the
// save goes to that file, the link stays a link, and the working folder gets nothing, not even
// where a file of the link's target name stands there.
void TestFileSafety::saveFollowsARelativeLinkFromItsOwnFolder_data()
{
    QTest::addColumn<QString>("link");   // in the folder "links"
    QTest::addColumn<QString>("target"); // what it points to, relative
    QTest::addColumn<QString>("saved");  // the file that must get the configuration
    QTest::newRow("a file beside the link") << "bench.ini" << "real.ini" << "links/real.ini";
    QTest::newRow("a file in a folder beside it") << "bench.ini" << "../data/real.ini"
                                                  << "data/real.ini";
    QTest::newRow("a link to a link") << "bench.ini" << "next.ini" << "links/real.ini";
}

void TestFileSafety::saveFollowsARelativeLinkFromItsOwnFolder()
{
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(QString, saved);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("links") && QDir(dir.path()).mkpath("data") &&
            QDir(dir.path()).mkpath("work/here") && QDir(dir.path()).mkpath("work/data"));
    QVERIFY(::symlink(QFile::encodeName(target).constData(),
                      QFile::encodeName(dir.filePath("links/" + link)).constData()) == 0);
    if (target == "next.ini")
        QVERIFY(::symlink("real.ini", QFile::encodeName(dir.filePath("links/next.ini")).constData()) ==
                0);
    // The same names from the working folder: a wrong resolution would land on these.
    const QString work = dir.filePath("work/here");
    const QStringList decoys = {"real.ini", "next.ini", "../data/real.ini"};
    for (const QString& decoy : decoys)
        QVERIFY(WriteFile(work + "/" + decoy, OldConfig));

    Transmitter t;
    QProcess p;
    p.setWorkingDirectory(work);
    Start(p, LUMO_CLI_BINARY,
          {"--timeout-ms", "500", "--port", t.port(), "save", dir.filePath("links/" + link)});
    const Run r = Finish(p);
    QVERIFY2(r.code == 0, qPrintable(Show(r)));
    QVERIFY2(Contents(dir.filePath(saved)).contains("Kind=LUMO4-20"), qPrintable(saved));
    QVERIFY(QFileInfo(dir.filePath("links/" + link)).isSymLink());
    for (const QString& decoy : decoys)
        QCOMPARE(Contents(work + "/" + decoy), OldConfig);
    QCOMPARE(QDir(work).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

// A file its user may not write is not written, however the folder lets it be renamed over:
// `save` and the settings file the window rewrites at a skin change refuse with the system's
// reason (EACCES) and leave it as it was, the same file. Root may write any file, so as root the
// programs run as "nobody" in a folder of nobody's, with nobody's own read-only file: the one
// situation of an ordinary user. Made writable again, the same write goes through, so the refusal
// is the file's permission and nothing else.
void TestFileSafety::readOnlyFileIsNotReplaced_data()
{
    QTest::addColumn<bool>("settingsFile"); // the window's settings file, or lumo-cli save
    QTest::newRow("lumo-cli save") << false;
    QTest::newRow("the window's settings file") << true;
}

void TestFileSafety::readOnlyFileIsNotReplaced()
{
    QFETCH(bool, settingsFile);
    const OrdinaryUser user;
    QTemporaryDir dir;
    QVERIFY(user.own(dir.path()));
    const QString file = dir.filePath(settingsFile ? "lumo-config.INI" : "ref.ini");
    const QByteArray old =
        settingsFile ? QByteArray("[ADC]\r\nPeriod=300\r\n[Settings]\r\nSkin=Wood (internal)\r\n")
                     : OldConfig;
    QVERIFY(WriteFile(file, old));
    QVERIFY(user.own(file));
    const QByteArray path = QFile::encodeName(file);
    QVERIFY(::chmod(path.constData(), 0444) == 0);
    const ino_t inode = InodeOf(file);

    std::optional<Transmitter> t;
    if (!settingsFile) {
        t.emplace();
        QVERIFY(::chmod(QFile::encodeName(t->port()).constData(), 0666) == 0);
    }
    const auto write = [&]() -> Run {
        if (!settingsFile)
            return user.runCli({"--port", t->port(), "save", file});
        Run r;
        r.code = user.runChild([&] {
            return lumo::ProfileFile(file).writeString("Settings", "Skin", "Pulsar (internal)") ? 0
                                                                                                : 1;
        });
        return r;
    };
    Run r = write();
    if (settingsFile)
        QCOMPARE(r.code, 1);
    else
        QVERIFY2(r.code == 6 && r.err.contains(std::strerror(EACCES)), qPrintable(Show(r)));
    QCOMPARE(Contents(file), old);
    QCOMPARE(InodeOf(file), inode);
    struct stat st = {};
    QVERIFY(::stat(path.constData(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0444));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1);

    QVERIFY(::chmod(path.constData(), 0644) == 0);
    r = write();
    QVERIFY2(r.code == 0, qPrintable(Show(r)));
    QVERIFY(Contents(file) != old);
}

// watch --csv and another program add lines to one file on a disk that fills: exit 6 once a row
// no longer fits, every line of the other writer that it was told went in is there, every row
// before the failed one is whole, and no line is cut.
void TestFileSafety::recordingBesideAnotherWriterOnAFullDisk()
{
    SmallDisk disk(64);
    REQUIRE_SMALL_DISK(disk);
    const QString csv = disk.path("same.csv");
    QTemporaryDir healthy;
    const QString written = healthy.filePath("other-went-in.txt");
    Transmitter t;
    QProcess watch;
    Start(watch, LUMO_CLI_BINARY,
          {"--port", t.port(), "--timeout-ms", "500", "watch", "--interval", "0", "--csv", csv});
    QTRY_VERIFY_WITH_TIMEOUT(Contents(csv).count("\r\n") >= 3, 20000);
    // The other writer appends a numbered line each 2 ms and notes each one that went in whole.
    QProcess other;
    Start(other, "python3",
          {"-c",
           "import os, sys, time\n"
           "with open(sys.argv[2], 'a') as log:\n"
           "    for i in range(1, 100000):\n"
           "        line = b'other %06d\\r\\n' % i\n"
           "        try:\n"
           "            fd = os.open(sys.argv[1], os.O_WRONLY | os.O_APPEND)\n"
           "            try:\n"
           "                n = os.write(fd, line)\n"
           "            finally:\n"
           "                os.close(fd)\n"
           "        except OSError:\n"
           "            n = 0\n"
           "        if n == len(line):\n"
           "            log.write('%d\\n' % i)\n"
           "            log.flush()\n"
           "        time.sleep(0.002)\n",
           csv, written});
    QTest::qWait(300);
    disk.fill();
    const Run r = Finish(watch);
    other.kill();
    other.waitForFinished();
    QVERIFY2(r.code == 6 && r.err.contains(std::strerror(ENOSPC)), qPrintable(Show(r)));

    const QByteArray bytes = Contents(csv);
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    QList<QByteArray> lines = bytes.mid(3).split('\n');
    lines.removeLast();  // after the last line ending: nothing, or a part of the other's line
    lines.removeFirst(); // the header
    QSet<QByteArray> others;
    int ours = 0;
    for (const QByteArray& line : lines) {
        if (OurRow.match(QString::fromUtf8(line)).hasMatch()) {
            ++ours;
            continue;
        }
        // Anything else is the other writer's: whole, or the part of its own that did not fit.
        QVERIFY2(line.startsWith("other "), line.constData());
        if (line.size() == 13 && line.endsWith('\r'))
            others.insert(line.mid(6, 6));
    }
    const QList<QByteArray> told = Contents(written).split('\n');
    int toldCount = 0;
    for (const QByteArray& n : told) {
        if (n.isEmpty())
            continue;
        ++toldCount;
        QVERIFY2(others.contains(n.rightJustified(6, '0')), n.constData());
    }
    QVERIFY(toldCount > 10);
    // Every row printed went into the file, but the one whose append failed.
    const int printed = r.out.count('\n') - 1;
    QVERIFY2(ours == printed - 1 && ours > 2, qPrintable(Show(r)));
}

// Two recordings into one file at once: one header, and every row of each, whole.
void TestFileSafety::twoRecordingsIntoOneFileKeepEachOthersRows()
{
    QTemporaryDir dir;
    const QString csv = dir.filePath("both.csv");
    Transmitter a, b;
    QProcess pa, pb;
    const QStringList watch = {"--timeout-ms", "500", "watch", "--interval", "0",
                               "--count",      "40",  "--csv", csv};
    Start(pa, LUMO_CLI_BINARY, QStringList{"--port", a.port()} + watch);
    Start(pb, LUMO_CLI_BINARY, QStringList{"--port", b.port()} + watch);
    const Run ra = Finish(pa), rb = Finish(pb);
    QVERIFY2(ra.code == 0, qPrintable(Show(ra)));
    QVERIFY2(rb.code == 0, qPrintable(Show(rb)));
    const QByteArray bytes = Contents(csv);
    QCOMPARE(bytes.count("\xEF\xBB\xBF"), 1);
    QCOMPARE(bytes.count("Дата и время"), 1);
    QList<QByteArray> lines = bytes.mid(3).split('\n');
    QVERIFY(lines.takeLast().isEmpty());
    lines.removeFirst();
    QCOMPARE(lines.size(), 80);
    for (const QByteArray& line : lines)
        QVERIFY2(OurRow.match(QString::fromUtf8(line)).hasMatch(), line.constData());
}

// The disk does not take a recording's row (its sync fails, EIO, as a failing disk or a lost
// network file system reports it): the next row written says so and ends the watch, the rows
// before it kept, instead of a recording that goes on as if saved until its end. The sync fails
// through libfiu's POSIX preload library with fail_nth_call.so beside it: first a run without a
// recording counts the syncs of the port's own (its lock file), then the one after them fails.
void TestFileSafety::failedSyncOfARecordingIsReportedAtTheNextRow()
{
    const QString nth = QStringLiteral(LUMO_FAIL_NTH_CALL);
    const QString posix = QStringLiteral(LUMO_FIU_POSIX_PRELOAD);
    if (!QFile::exists(nth) || !QFile::exists(posix))
        QSKIP("needs libfiu (the libfiu-dev and fiu-utils packages) at the build");
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("a sanitizer build cannot run under libfiu's preloaded library");
#endif
    QTemporaryDir dir;
    const QString counts = dir.filePath("counts");
    const QString csv = dir.filePath("rec.csv");
    Transmitter t;
    const QStringList preload = {"LD_PRELOAD=" + posix + ":" + nth, "FIU_NTH_COUNTS=" + counts};
    Run r = RunCli({"--port", t.port(), "watch", "--interval", "0", "--count", "1"},
                   preload + QStringList{"FIU_NTH_FAIL="});
    QVERIFY2(r.code == 0, qPrintable(Show(r)));
    int portSyncs = -1;
    for (const QByteArray& line : Contents(counts).split('\n'))
        if (line.startsWith("posix/io/sync/fdatasync "))
            portSyncs = line.mid(line.indexOf(' ') + 1).toInt();
    QVERIFY2(portSyncs >= 0, Contents(counts).constData());

    // The recording's first sync, that of its header, fails; rows 300 ms apart, so it has long
    // failed when the first row is written.
    r = RunCli({"--port", t.port(), "watch", "--interval", "300", "--count", "5", "--csv", csv},
               preload + QStringList{QStringLiteral("FIU_NTH_FAIL=posix/io/sync/fdatasync:%1:%2")
                                         .arg(portSyncs + 1)
                                         .arg(EIO)});
    QVERIFY2(Contents(counts).contains("\nfailed"), Contents(counts).constData());
    QVERIFY2(r.code == 6 && r.err.contains("прервана") && r.err.contains(std::strerror(EIO)),
             qPrintable(Show(r)));
    // The header and the one row printed, which found the failure; in the file the header and
    // that row, written before its news came.
    QCOMPARE(r.out.count('\n'), 2);
    QCOMPARE(Contents(csv).count("\r\n"), 2);
}

// A failure is one line on standard error, with no warning of Qt's beside it; a recording into a
// pipe says nothing there at all.
void TestFileSafety::errorsOnStandardErrorOneLineNoQtWarnings()
{
    QTemporaryDir dir;
    Transmitter t;
    const QString fifo = dir.filePath("fifo");
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QProcess reader;
    reader.start("cat", {fifo});
    QVERIFY(reader.waitForStarted());
    Run r = RunCli({"--port", t.port(), "watch", "--interval", "0", "--count", "2", "--csv", fifo});
    QVERIFY2(r.code == 0 && r.err.isEmpty(), qPrintable(Show(r)));
    QVERIFY(reader.waitForFinished(10000));
    QCOMPARE(reader.readAllStandardOutput().count("\r\n"), 3);

    for (const QStringList& args :
         {QStringList{"save", "/dev/full"},
          QStringList{"watch", "--interval", "0", "--count", "1", "--csv", "/dev/full"}}) {
        r = RunCli(QStringList{"--port", t.port()} + args);
        QVERIFY2(r.code == 6 && r.err.count('\n') == 1 && r.err.startsWith("lumo-cli: "),
                 qPrintable(Show(r)));
    }
}

// INT, TERM and HUP (a dropped session) end watch as its own end does: exit 0, the recording
// whole, the port closed and its lock file gone.
void TestFileSafety::signalEndsWatchAsItsOwnEnd_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("INT") << SIGINT;
    QTest::newRow("TERM") << SIGTERM;
    QTest::newRow("HUP") << SIGHUP;
}

void TestFileSafety::signalEndsWatchAsItsOwnEnd()
{
    QFETCH(int, signal);
    QTemporaryDir dir;
    const QString csv = dir.filePath("log.csv");
    Transmitter t;
    const QString lock = LockFileOf(t.port());
    bool locked = false;
    const Run r = RunCli({"--port", t.port(), "watch", "--interval", "0", "--csv", csv}, {},
                         [&](QProcess& p) {
                             QTRY_VERIFY_WITH_TIMEOUT(Contents(csv).count("\r\n") >= 4, 20000);
                             locked = QFileInfo::exists(lock);
                             ::kill(pid_t(p.processId()), signal);
                         });
    QVERIFY2(!r.signalled && r.code == 0, qPrintable(Show(r)));
    QVERIFY2(locked, qPrintable(lock));
    QVERIFY2(!QFileInfo::exists(lock), qPrintable(lock));
    const QByteArray bytes = Contents(csv);
    QVERIFY(bytes.endsWith("\r\n"));
    QCOMPARE(bytes.count("\r\n") - 1, r.out.count('\n') - 1);
}

// TERM while a write waits for its echo (the transmitter answers late): the write is reported as
// sent but not confirmed, as Ctrl+C reports it, and the lock file is gone.
void TestFileSafety::signalDuringSetOrLoadReportsTheWriteUnconfirmed_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("said");
    QTest::newRow("set") << QStringList{"set", "4ma", "5"}
                         << "4 мА отправлено, но не подтверждено (могло быть записано)";
    QTest::newRow("load") << QStringList{"load", "%FILE"}
                          << "отправлено, но не подтверждено (могло быть записано) — ";
}

void TestFileSafety::signalDuringSetOrLoadReportsTheWriteUnconfirmed()
{
    QFETCH(QStringList, args);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString file = dir.filePath("c.ini");
    QVERIFY(WriteFile(file, OldConfig));
    const QString log = dir.filePath("sim.log");
    // Every answer 400 ms late: the signal comes between the write and its echo.
    Transmitter t({"--log", log, "--delay-ms", "400"});
    const QString lock = LockFileOf(t.port());
    args.replaceInStrings("%FILE", file);
    // Whether a write is out, looked at often: the signal must come while its echo is awaited.
    const auto waitFor = [&](const char* request) {
        QElapsedTimer clock;
        clock.start();
        while (!Contents(log).contains(request) && clock.elapsed() < 20000)
            QTest::qWait(5);
        return Contents(log).contains(request);
    };
    const Run r =
        RunCli(QStringList{"--port", t.port(), "--interval", "1000", "--timeout-ms", "1000"} + args,
               {}, [&](QProcess& p) {
                   QVERIFY(waitFor(":0106"));
                   ::kill(pid_t(p.processId()), SIGTERM);
               });
    QVERIFY2(r.code == 130 && r.err.contains(said), qPrintable(Show(r)));
    QVERIFY(!QFileInfo::exists(lock));
}

// The window ends on INT, TERM and HUP through its own exit: a normal end, not death by the signal.
void TestFileSafety::signalEndsTheWindowAsItsOwnExit_data() { signalEndsWatchAsItsOwnEnd_data(); }

void TestFileSafety::signalEndsTheWindowAsItsOwnExit()
{
    QFETCH(int, signal);
    QTemporaryDir dir;
    QProcess p;
    const QString config =
        QFileInfo(QStringLiteral(LUMO_CLI_BINARY)).absolutePath() + "/lumo-config";
    Start(p, config, {}, {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + dir.path()});
    // The signal comes as soon as the window has taken it over, however slowly it starts: before
    // that, the system's default ends the process before there is anything to close.
    QTRY_VERIFY_WITH_TIMEOUT(Catches(p.processId(), signal), 20000);
    ::kill(pid_t(p.processId()), signal);
    const Run r = Finish(p);
    QVERIFY2(!r.signalled && r.code == 0, qPrintable(Show(r)));
}

// A program that holds the port with flock (pyserial's exclusive mode) and lumo-cli see each
// other: neither talks on a line the other has.
void TestFileSafety::portHeldWithFlockIsBusy()
{
    Transmitter t;
    QProcess holder;
    Start(holder, "flock", {"--exclusive", "--nonblock", "--no-fork", t.port(), "sleep", "30"});
    QTest::qWait(300);
    Run r = RunCli({"--port", t.port(), "read"});
    holder.kill();
    holder.waitForFinished();
    QVERIFY2(r.code == 9 && r.err.contains("занят"), qPrintable(Show(r)));

    r = RunCli({"--port", t.port(), "watch", "--interval", "0", "--count", "60"}, {},
               [&](QProcess& p) {
                   QTRY_VERIFY_WITH_TIMEOUT(p.bytesAvailable() > 300, 10000);
                   QProcess probe;
                   Start(probe, "flock", {"--exclusive", "--nonblock", t.port(), "true"});
                   const Run taken = Finish(probe);
                   QVERIFY2(taken.code == 1, qPrintable(Show(taken)));
               });
    QVERIFY2(r.code == 0, qPrintable(Show(r)));
}

// A user outside the port's group is told the group and how to join it, with an exit code of its
// own; one that merely finds it busy is told so with another.
void TestFileSafety::portWithoutPermissionNamesTheGroup()
{
    if (::geteuid() != 0)
        QSKIP("needs root to hand the line to a group and become nobody");
    Transmitter t;
    const QByteArray pty = QFile::encodeName(t.port());
    QVERIFY(::chown(pty.constData(), 0, 20) == 0); // dialout
    QVERIFY(::chmod(pty.constData(), 0660) == 0);
    QProcess p;
    Start(p, "setpriv",
          {"--reuid=nobody", "--regid=nogroup", "--clear-groups", LUMO_CLI_BINARY, "--port",
           t.port(), "read"});
    const Run r = Finish(p);
    QVERIFY2(r.code == 8 && r.err.contains("нет прав на порт " + t.port()) &&
                 r.err.contains("группе dialout") &&
                 r.err.contains("sudo usermod -aG dialout $USER") &&
                 r.err.contains("войдите в систему заново"),
             qPrintable(Show(r)));
}

// lumo-cli search with no port named tries the system's own list, which never shows a pty: in a
// mount namespace of its own the test puts the transmitter's line where the system's first port
// is, readable by root only. Run as nobody, the search names that port and why it could not try
// it, with the permission's exit code, and gives no advice about the cable; once the line is
// opened to all, the same search finds the transmitter there.
void TestFileSafety::searchNamesThePortItCouldNotOpen()
{
    if (::geteuid() != 0)
        QSKIP("needs root to mount over a port of the system and become nobody");
    const Run listed = RunCli({"ports"});
    const QStringList ports = listed.out.split('\n', Qt::SkipEmptyParts);
    if (listed.code != 0 || ports.isEmpty())
        QSKIP("the system lists no serial port to stand the transmitter's line in for");
    const QString first = ports.first();
    if (!QFileInfo::exists("/dev/" + first))
        QSKIP("the system's first port has no device node to mount over");
    Transmitter t;
    const QByteArray pty = QFile::encodeName(t.port());
    auto openTo = [&](mode_t mode) {
        return ::chown(pty.constData(), 0, 0) == 0 && ::chmod(pty.constData(), mode) == 0;
    };
    auto search = [&] {
        QProcess p;
        Start(p, "unshare",
              {"-m", "sh", "-c",
               "mount --bind \"$1\" \"/dev/$2\" && shift 2 && exec setpriv --reuid=nobody "
               "--regid=nogroup --clear-groups \"$@\"",
               "sh", t.port(), first, LUMO_CLI_BINARY, "--timeout-ms", "500", "search", "--json"});
        return Finish(p);
    };
    QVERIFY(openTo(0600));
    Run r = search();
    if (r.err.startsWith("unshare:") || r.err.startsWith("mount:"))
        QSKIP(qPrintable("no mount namespace of the test's own: " + r.err));
    const QString line = r.err.trimmed();
    // The other ports of the list are closed to nobody as well, unless one is open to all.
    const bool noneOpened = line.contains("ни один порт не открылся");
    QVERIFY2((noneOpened ? r.code == 8 : r.code == 3 && line.contains("не проверены")) &&
                 line.contains(QStringLiteral("нет прав на порт %1: он доступен только "
                                              "пользователю root")
                                   .arg(first)) &&
                 !line.contains("кабель") && !line.contains("группе root") &&
                 r.out.contains(R"("found":false)"),
             qPrintable(Show(r)));

    QVERIFY(openTo(0666));
    r = search();
    QVERIFY2(r.code == 0 && r.out.contains(QStringLiteral(R"("port":"%1")").arg(first)) &&
                 r.out.contains(R"("kind":"LUMO4-20")"),
             qPrintable(Show(r)));
}

// A lock file left by a process that no longer runs, which this user may not remove: the port
// is refused with the lock file named, not "busy" for ever without a reason.
void TestFileSafety::staleLockFileIsNamed()
{
    if (::geteuid() != 0)
        QSKIP("needs root to leave a lock file another user cannot remove");
    Transmitter t;
    const QString lock = LockFileOf(t.port());
    QVERIFY(!lock.isEmpty());
    // A pid that ran and is gone.
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    QVERIFY(WriteFile(lock, QByteArray::number(pid) + "\nlumo-cli\n" +
                                QSysInfo::machineHostName().toUtf8() + "\n"));
    QVERIFY(::chmod(QFile::encodeName(t.port()).constData(), 0666) == 0);
    QProcess p;
    Start(p, "setpriv",
          {"--reuid=nobody", "--regid=nogroup", "--clear-groups", LUMO_CLI_BINARY, "--port",
           t.port(), "read"});
    const Run r = Finish(p);
    QFile::remove(lock);
    QVERIFY2(r.code == 2 && r.err.contains(lock) && r.err.contains("уже не работающий процесс"),
             qPrintable(Show(r)));
}

int main(int argc, char** argv)
{
    lumo::test::EnterOwnMountNamespace();
    QCoreApplication app(argc, argv);
    TestFileSafety test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_filesafety.moc"

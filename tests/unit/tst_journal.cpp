// The journal file and the system log: programs appending at once keep each other's entries
// whole, and each entry goes to the system log's socket as a structured record with the same
// values as the file's line (a fake journal socket bound by the test), or, with no system log,
// to the file alone.
#include "record/Journal.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumo;

namespace {

// Builds an entry with fixed values in every field, so the file line and the system log record can
// be compared field by field. Only the id and port differ between callers.
JournalEntry Entry(const QString& id, const QString& port)
{
    JournalEntry e;
    e.id = id;
    e.time = e.sent = QDateTime::fromString("2025-03-04T10:15:02.611+03:00", Qt::ISODateWithMs);
    e.zone = "Europe/Moscow";
    e.user = "ivan";
    e.host = "bench-3";
    e.program = "lumo-cli";
    e.version = "1.0.0";
    e.port = port;
    e.device = "LUMO4-20";
    e.address = 1;
    e.what = "20 мА";
    e.reg = 0x0133;
    e.before = 1000;
    e.beforeText = "100";
    e.asked = 1500;
    e.askedText = "150";
    e.outcome = JournalOutcome::Confirmed;
    return e;
}

// The fields of a native-protocol datagram, read independently of the writer: NAME=value lines,
// or NAME, a line end, a 64-bit little-endian length and the value.
QHash<QString, QString> Fields(const QByteArray& d)
{
    QHash<QString, QString> f;
    // Each loop pass reads one field. The text before the first line end is either NAME=value or,
    // with no '=', the name of a binary field.
    qsizetype at = 0;
    while (at < d.size()) {
        const qsizetype end = d.indexOf('\n', at);
        const QByteArray head = d.mid(at, end - at);
        if (const qsizetype eq = head.indexOf('='); eq >= 0) {
            f.insert(QString::fromUtf8(head.left(eq)), QString::fromUtf8(head.mid(eq + 1)));
            at = end + 1;
            continue;
        }
        quint64 size = 0;
        // The eight length bytes come least significant first. For example, 05 00 00 00 00 00 00
        // 00 gives size 5: the loop begins at the last byte and shifts each earlier one in below
        // it.
        for (int i = 7; i >= 0; --i)
            size = (size << 8) | quint8(d.at(end + 1 + i));
        f.insert(QString::fromUtf8(head), QString::fromUtf8(d.mid(end + 9, qsizetype(size))));
        // Steps past the name's line end, the 8 length bytes, the value and the line end that
        // follows the value.
        at = end + 9 + qsizetype(size) + 1;
    }
    return f;
}

} // namespace

class TestJournalFile : public QObject {
    Q_OBJECT
private slots:
    void programsAppendingAtOnceKeepEntriesWhole();
    void systemLogGetsTheSameEntry_data();
    void systemLogGetsTheSameEntry();
    void withoutASystemLogTheFileAlone();
};

// Four processes append 300 entries each, some long, into one new file in a folder not yet made.
void TestJournalFile::programsAppendingAtOnceKeepEntriesWhole()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("state/lumo-config/journal.jsonl");
    constexpr int Writers = 4, Entries = 300;
    QList<pid_t> children;
    for (int w = 0; w < Writers; ++w) {
        // Each child process writes through its own calls, so the writers really do append at the
        // same time to the same file.
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (int i = 0; i < Entries; ++i) {
                JournalEntry e = Entry(QStringLiteral("%1-%2").arg(w).arg(i), "/dev/ttyUSB0");
                // The detail length cycles from 0 to 6000 characters, so some lines are far larger
                // than others.
                e.detail = QString(i % 7 * 1000, QLatin1Char('x'));
                if (!AppendJournalLine(path, JournalLine(e)).isEmpty())
                    ::_exit(1);
            }
            ::_exit(0);
        }
        children << pid;
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child exits with 1 as soon as any append reports an error. The exit status therefore
        // covers all 300 of that child's entries.
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // A torn or missing final line end would show a half-written last entry.
    QVERIFY(bytes.endsWith('\n'));
    QSet<QString> ids;
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.isEmpty())
            continue;
        const auto e = ParseJournalLine(line);
        QVERIFY2(e, line.left(200).constData());
        ids.insert(e->id);
    }
    // Every line must parse, and every id must be distinct. Any entry that was lost, merged into
    // another, or cut short brings the count below 1200.
    QCOMPARE(ids.size(), Writers * Entries);
}

void TestJournalFile::systemLogGetsTheSameEntry_data()
{
    QTest::addColumn<QString>("port");
    QTest::newRow("plain") << "/dev/ttyUSB0";
    // A value with a line end goes in the binary form.
    QTest::newRow("line end in a value") << "rfc2217://cab\ninet:2217";
}

void TestJournalFile::systemLogGetsTheSameEntry()
{
    QFETCH(QString, port);
    QTemporaryDir dir;
    const QString socketPath = dir.filePath("socket");
    // The test binds its own datagram socket at a temporary path, so the journal writes to it
    // instead of the system's.
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, QFile::encodeName(socketPath).constData(), sizeof address.sun_path);
    // qstrncpy cuts the path off at the size of sun_path. The temporary path must fit for the bind
    // to succeed.
    QVERIFY(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);

    const QString path = dir.filePath("journal.jsonl");
    JournalEntry e = Entry("id-1", port);
    e.outcome = JournalOutcome::Refused;
    e.detail = "исключение 03";
    // An empty string from record means success.
    QCOMPARE(Journal(path, socketPath).record(e), QString());

    QByteArray datagram(65536, '\0');
    // MSG_DONTWAIT makes recv return at once. The record must already be queued when record()
    // returns.
    const ssize_t n = ::recv(fd, datagram.data(), size_t(datagram.size()), MSG_DONTWAIT);
    ::close(fd);
    QVERIFY(n > 0);
    datagram.resize(n);
    const QHash<QString, QString> f = Fields(datagram);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject line = QJsonDocument::fromJson(file.readAll()).object();
    QCOMPARE(f.value("LUMO_ID"), line.value("id").toString());
    QCOMPARE(f.value("LUMO_PORT"), port);
    QCOMPARE(f.value("LUMO_PORT"), line.value("port").toString());
    // The register is written as 0x followed by four hex digits, so 0x0133 keeps its leading zero.
    QCOMPARE(f.value("LUMO_REGISTER"), QString("0x0133"));
    QCOMPARE(f.value("LUMO_BEFORE"), QString::number(line.value("before").toInt()));
    // The log's AFTER field carries the asked value from the file's line.
    QCOMPARE(f.value("LUMO_AFTER"), QString::number(line.value("asked").toInt()));
    QCOMPARE(f.value("LUMO_OUTCOME"), QString("refused"));
    QCOMPARE(f.value("LUMO_OUTCOME"), line.value("outcome").toString());
    QCOMPARE(f.value("LUMO_DEVICE"), QString("LUMO4-20"));
    QCOMPARE(f.value("SYSLOG_IDENTIFIER"), QString("lumo-cli"));
    QVERIFY2(f.value("MESSAGE").contains("20 мА 100 -> 150, отклонено прибором (исключение 03)"),
             qPrintable(f.value("MESSAGE")));
}

void TestJournalFile::withoutASystemLogTheFileAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("journal.jsonl");
    // The socket path does not exist, yet record still returns no error and writes the file.
    QCOMPARE(Journal(path, dir.filePath("no-socket")).record(Entry("id-2", "ttyS0")), QString());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // trimmed drops the line's closing line end before it is parsed.
    QCOMPARE(ParseJournalLine(file.readAll().trimmed())->id, QString("id-2"));
}

QTEST_GUILESS_MAIN(TestJournalFile)
#include "tst_journal.moc"

// The recording file: its format by the system's locale, RFC 4180 quoting, empty fields for
// slots that did not answer, and what a failed write leaves behind.
#include "record/CsvWriter.h"
#include "record/CycleRecord.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <thread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace lumo;

namespace {

constexpr qint64 Start = 1'000'000;

// A cycle in which every slot answered: reading 1234 with 2 places, DAC code 32768 (12 mA),
// points 100.5 and 1000 (in tenths 1005 and 10000), decimal point 2, mode "4-20"; 12.345 s after
// the start of the recording.
CycleRow FullRow()
{
    CycleRow row;
    row.time = QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7, 89));
    row.monotonicMs = Start + 12345;
    row.values = {1234, 32768, 1005, 10000, 2};
    row.readingPlaces = 2;
    row.inputMode = QStringLiteral("4-20");
    return row;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QByteArray Bom = "\xEF\xBB\xBF";

#ifdef Q_OS_UNIX
// How many wait for the flock of the file `path` (the blocked requests the kernel lists).
int LockWaiters(const QString& path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray inode = ':' + QByteArray::number(qulonglong(st.st_ino)) + ' ';
    int waiting = 0;
    for (const QByteArray& line : locks.readAll().split('\n'))
        if (line.contains("->") && line.contains("FLOCK") && line.contains(inode))
            ++waiting;
    return waiting;
}

// Another writer of the same recording, which appends a line of its own the moment this process
// is told that its write went past the file size limit: after a write that went in only in part,
// before the writer could cut that part off again.
int OtherWriterFd = -1;
const char OtherLine[] = "another writer's line\r\n";
rlimit FreeLimit{};

void AnotherWriterAppends(int)
{
    const int saved = errno;
    ::setrlimit(RLIMIT_FSIZE, &FreeLimit); // the other writer has no limit of its own
    if (OtherWriterFd >= 0)
        [[maybe_unused]] const ssize_t n = ::write(OtherWriterFd, OtherLine, sizeof OtherLine - 1);
    errno = saved;
}
#endif

} // namespace

class TestCsvWriter : public QObject {
    Q_OBJECT
private slots:
    void separatorsFollowTheLocale_data();
    void separatorsFollowTheLocale();
    void quoting_data();
    void quoting();
    void fields_data();
    void fields();
    void fileHasBomHeaderAndEachRowAtOnce();
    void fileThatCannotBeOpened_data();
    void fileThatCannotBeOpened();
    void failedWriteKeepsTheRowsWritten_data();
    void failedWriteKeepsTheRowsWritten();
    void twoRecordingsStartedAtOnceWriteOneHeader();
};

void TestCsvWriter::separatorsFollowTheLocale_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("line");

    const QString ruHeader = "Дата и время;Время, с;На входе;Код входа;Код ЦАП;На выходе, мА;"
                             "4 мА;20 мА;Позиция запятой;Режим входа";
    const QString enHeader = "Дата и время,\"Время, с\",На входе,Код входа,Код ЦАП,"
                             "\"На выходе, мА\",4 мА,20 мА,Позиция запятой,Режим входа";
    const QString ru = "2025-03-04T05:06:07.089;12,345;12,34;1234;32768;12;100,5;1000;2;4-20";
    const QString en = "2025-03-04T05:06:07.089,12.345,12.34,1234,32768,12,100.5,1000,2,4-20";
    QTest::newRow("Russian") << QLocale(QLocale::Russian, QLocale::Russia) << ruHeader << ru;
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << ruHeader << ru;
    QTest::newRow("French") << QLocale(QLocale::French, QLocale::France) << ruHeader << ru;
    QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates) << enHeader << en;
    QTest::newRow("Swiss German") << QLocale(QLocale::German, QLocale::Switzerland) << enHeader
                                  << en;
    QTest::newRow("C") << QLocale::c() << enHeader << en;
}

void TestCsvWriter::separatorsFollowTheLocale()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, header);
    QFETCH(QString, line);

    const CsvFormat f = CsvFormat::forLocale(locale);
    QCOMPARE(CsvHeader(f), header);
    QCOMPARE(CsvLine(FullRow(), Start, f), line);
}

void TestCsvWriter::quoting_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("semicolon");
    QTest::addColumn<QString>("comma");

    QTest::newRow("plain") << "4-20"
                           << "4-20"
                           << "4-20";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
    QTest::newRow("semicolon") << "a;b"
                               << "\"a;b\""
                               << "a;b";
    QTest::newRow("comma") << "a,b"
                           << "a,b"
                           << "\"a,b\"";
    QTest::newRow("quote doubled") << "say \"hi\""
                                   << "\"say \"\"hi\"\"\""
                                   << "\"say \"\"hi\"\"\"";
    QTest::newRow("CR") << "a\rb"
                        << "\"a\rb\""
                        << "\"a\rb\"";
    QTest::newRow("LF") << "a\nb"
                        << "\"a\nb\""
                        << "\"a\nb\"";
    QTest::newRow("blanks kept") << " a "
                                 << " a "
                                 << " a ";
}

void TestCsvWriter::quoting()
{
    QFETCH(QString, text);
    QFETCH(QString, semicolon);
    QFETCH(QString, comma);

    QCOMPARE(CsvField(text, QLatin1Char(';')), semicolon);
    QCOMPARE(CsvField(text, QLatin1Char(',')), comma);
}

void TestCsvWriter::fields_data()
{
    QTest::addColumn<CycleRow>("row");
    QTest::addColumn<QString>("line");

    const QString time = "2025-03-04T05:06:07.089;12,345;";
    CycleRow row = FullRow();
    row.values[0].reset();
    row.values[1].reset();
    QTest::newRow("reading and current not answered") << row << time + ";;;;100,5;1000;2;4-20";

    row = FullRow();
    row.values = {};
    row.inputMode.clear();
    QTest::newRow("nothing answered") << row << time + ";;;;;;;";

    row = FullRow();
    row.values[0] = 65531; // -5
    row.values[1] = 1;
    row.values[2] = 65521; // -1.5
    QTest::newRow("negative reading and point, smallest current step")
        << row << time + "-0,05;-5;1;4,000244140625;-1,5;1000;2;4-20";

    row = FullRow();
    row.readingPlaces = 0;
    row.values[1] = 65535;
    QTest::newRow("no decimal places, top of the DAC range")
        << row << time + "1234;1234;65535;19,999755859375;100,5;1000;2;4-20";

    row = FullRow();
    row.inputMode = QStringLiteral("Pt;1");
    QTest::newRow("mode name quoted") << row << time + "12,34;1234;32768;12;100,5;1000;2;\"Pt;1\"";
}

void TestCsvWriter::fields()
{
    QFETCH(CycleRow, row);
    QFETCH(QString, line);

    QCOMPARE(CsvLine(row, Start, CsvFormat::forLocale(QLocale(QLocale::Russian))), line);
}

void TestCsvWriter::fileHasBomHeaderAndEachRowAtOnce()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("rec.csv");
    const CsvFormat f = CsvFormat::forLocale(QLocale::c());
    CsvRecordFile file(f);
    QVERIFY(file.open(path, Start));
    QCOMPARE(ReadAll(path), Bom + CsvHeader(f).toUtf8() + "\r\n");

    QByteArray expected = ReadAll(path);
    for (int i = 0; i < 3; ++i) {
        CycleRow row = FullRow();
        row.monotonicMs = Start + 1000 * i;
        QVERIFY(file.append(row));
        // In the file while the recording goes on, not only when it ends.
        expected += CsvLine(row, Start, f).toUtf8() + "\r\n";
        QCOMPARE(ReadAll(path), expected);
    }
    QCOMPARE(file.rows(), 3);
    QVERIFY(file.close());
    QCOMPARE(ReadAll(path), expected);
}

void TestCsvWriter::fileThatCannotBeOpened_data()
{
    QTest::addColumn<QString>("path");

    QTest::newRow("disk full") << "/dev/full";
    QTest::newRow("folder that does not exist") << "/nonexistent-folder/rec.csv";
}

void TestCsvWriter::fileThatCannotBeOpened()
{
    QFETCH(QString, path);

    CsvRecordFile file;
    QVERIFY(!file.open(path, Start));
    QVERIFY(!file.isOpen());
    QVERIFY(!file.errorString().isEmpty());
    QVERIFY(!file.append(FullRow()));
    QCOMPARE(file.rows(), 0);
}

// A disk that fills up in the middle of a row: the rows before it stay, whole, and no half row
// is left behind. The file size limit of the process stands in for the full disk: the row goes
// in in part, and the write of its rest fails. The part is cut off only while the file still ends
// where that write ended: a line another writer added meanwhile (at the signal of the failing
// write, before the cut) is never cut, and the part before it stays then.
void TestCsvWriter::failedWriteKeepsTheRowsWritten_data()
{
    QTest::addColumn<bool>("anotherWriter");
    QTest::newRow("nobody else wrote meanwhile") << false;
    QTest::newRow("another writer added a line meanwhile") << true;
}

void TestCsvWriter::failedWriteKeepsTheRowsWritten()
{
#ifdef Q_OS_UNIX
    QFETCH(bool, anotherWriter);
    QTemporaryDir dir;
    const QString path = dir.filePath("rec.csv");
    const CsvFormat f = CsvFormat::forLocale(QLocale::c());
    CsvRecordFile file(f);
    QVERIFY(file.open(path, Start));
    QVERIFY(file.append(FullRow()));
    QVERIFY(file.append(FullRow()));
    const QByteArray written = ReadAll(path);
    constexpr int Fits = 10; // of the third row

    OtherWriterFd = anotherWriter
                        ? ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC)
                        : -1;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &FreeLimit), 0);
    struct sigaction told = {}, old = {};
    told.sa_handler = AnotherWriterAppends;
    sigemptyset(&told.sa_mask);
    QCOMPARE(sigaction(SIGXFSZ, &told, &old), 0);
    rlimit tight = FreeLimit;
    tight.rlim_cur = static_cast<rlim_t>(written.size() + Fits);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
    const bool appended = file.append(FullRow());
    setrlimit(RLIMIT_FSIZE, &FreeLimit);
    sigaction(SIGXFSZ, &old, nullptr);
    if (OtherWriterFd >= 0)
        ::close(OtherWriterFd);
    OtherWriterFd = -1;

    QVERIFY(!appended);
    QVERIFY(!file.isOpen());
    QVERIFY(!file.errorString().isEmpty());
    QCOMPARE(file.rows(), 2);
    const QByteArray part = CsvLine(FullRow(), Start, f).toUtf8().left(Fits);
    QCOMPARE(ReadAll(path), anotherWriter ? written + part + OtherLine : written);
    QVERIFY(!file.append(FullRow()));
#else
    QSKIP("needs a file size limit");
#endif
}

// Two recordings that start at the same moment into one new file: one header between them, then
// each one's rows. The file is made and its lock held until both opens wait for it, so that each
// looks at the file only after the other may have written: where either looked before taking the
// lock, or wrote without it, both would write a header.
void TestCsvWriter::twoRecordingsStartedAtOnceWriteOneHeader()
{
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    const QString path = dir.filePath("rec.csv");
    const CsvFormat f = CsvFormat::forLocale(QLocale::c());
    const int holder = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC,
                              0666);
    QVERIFY(holder >= 0);
    QCOMPARE(::flock(holder, LOCK_EX), 0);
    CsvRecordFile a(f), b(f);
    bool openedA = false, openedB = false;
    std::thread ta([&] { openedA = a.openAppending(path, Start); });
    std::thread tb([&] { openedB = b.openAppending(path, Start); });
    QElapsedTimer waited;
    waited.start();
    while (LockWaiters(path) < 2 && waited.elapsed() < 3000)
        QThread::msleep(1);
    ::flock(holder, LOCK_UN);
    ::close(holder);
    ta.join();
    tb.join();
    QVERIFY(openedA && openedB);
    CycleRow row = FullRow();
    QVERIFY(a.append(row));
    row.monotonicMs += 500;
    QVERIFY(b.append(row));
    QVERIFY(a.close() && b.close());
    QCOMPARE(ReadAll(path), Bom + CsvHeader(f).toUtf8() + "\r\n" +
                                CsvLine(FullRow(), Start, f).toUtf8() + "\r\n" +
                                CsvLine(row, Start, f).toUtf8() + "\r\n");
#else
    QSKIP("needs flock");
#endif
}

QTEST_GUILESS_MAIN(TestCsvWriter)
#include "tst_csvwriter.moc"

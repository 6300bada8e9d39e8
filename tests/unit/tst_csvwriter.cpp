// The recording file: its format by the system's locale, RFC 4180 quoting, empty fields for
// slots that did not answer, and what a failed write leaves behind.
#include "record/CsvWriter.h"
#include "record/CycleRecord.h"

#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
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
    void failedWriteKeepsTheRowsWritten();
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
// is left behind. The file size limit of the process stands in for the full disk.
void TestCsvWriter::failedWriteKeepsTheRowsWritten()
{
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    const QString path = dir.filePath("rec.csv");
    CsvRecordFile file;
    QVERIFY(file.open(path, Start));
    QVERIFY(file.append(FullRow()));
    QVERIFY(file.append(FullRow()));
    const QByteArray written = ReadAll(path);

    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tight = old;
    tight.rlim_cur = static_cast<rlim_t>(written.size() + 10);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
    const bool appended = file.append(FullRow());
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!appended);
    QVERIFY(!file.isOpen());
    QVERIFY(!file.errorString().isEmpty());
    QCOMPARE(file.rows(), 2);
    QCOMPARE(ReadAll(path), written);
    QVERIFY(!file.append(FullRow()));
#else
    QSKIP("needs a file size limit");
#endif
}

QTEST_GUILESS_MAIN(TestCsvWriter)
#include "tst_csvwriter.moc"

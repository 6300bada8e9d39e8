/*
 * Tests a class that reads and writes single named values in a sectioned settings text file, and
 * the helpers that derive that file's path from an executable's path. Before each test, init makes
 * a fresh temporary folder. The test writes raw bytes there with put, calls readInteger,
 * readString or writeString, and compares the file byte for byte through bytesOf. Each _data slot
 * fills columns that its partner slot fetches, so QtTest runs the partner once per row. The rows
 * fix parsing of case, blanks, quotes, comments, line endings and encodings; writes that keep
 * every other byte; and refused writes that must leave the file as it was.
 */
#include "common/ProfileFile.h"
#include "common/SettingsPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <unistd.h>

using lumo::ProfileFile;

namespace {

// Default passed to every lookup. It is unlike any stored value, so a result equal to it shows the
// lookup fell back rather than found an empty value.
const QString Def = QStringLiteral("<default>");

// Returns an empty array when the file cannot be opened, so a missing file and an empty one
// compare alike. Tests that must tell them apart check existence separately.
QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncate drops any older, longer content. A failing check here returns only from put, but the
// failure is already recorded against the running test.
void put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// An effective user id of 0 is root, whose writes ignore permission bits, so the tests that rely
// on read-only files or folders skip in that case.
bool runningAsRoot() { return ::geteuid() == 0; }

// The text as a UTF-16 file with its byte-order mark, code unit by code unit.
QByteArray utf16(const QString& text, bool littleEndian)
{
    // Each QChar is one UTF-16 code unit, so characters outside the BMP come out as their two
    // surrogates. For example U+0421 gives the bytes 21 04 little-endian and 04 21 big-endian.
    QByteArray bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (const QChar c : text) {
        const char low = char(c.unicode() & 0xFF);
        const char high = char(c.unicode() >> 8);
        bytes += littleEndian ? low : high;
        bytes += littleEndian ? high : low;
    }
    return bytes;
}
QByteArray utf16le(const QString& text) { return utf16(text, true); }
QByteArray utf16be(const QString& text) { return utf16(text, false); }

// Windows-1251 bytes, as a Russian Windows writes them.
const QByteArray Seryj1251("\xD1\xE5\xF0\xFB\xE9"); // "Серый"
const QByteArray Stal1251("\xD1\xF2\xE0\xEB\xFC");  // "Сталь"

} // namespace

// Each test function gets a new dir_ from init, and cleanup destroys it. Holding it in a
// unique_ptr lets the folder be removed exactly when reset runs.
class ProfileFileTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;

    // The file name is fixed, so writeChangesOnlyItsOwnLine and folderInPlaceOfTheFile can require
    // the folder to hold this one entry and nothing else.
    QString iniPath() const { return dir_->filePath(QStringLiteral("lumo-config.INI")); }

private slots:
    // Runs before every test function and every data row, so each row starts without the settings
    // file unless it writes one.
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }

    void cleanup()
    {
        // A test may leave the folder or the file read-only; the folder must still go.
        QFile::setPermissions(dir_->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner);
        // Permissions must be restored before reset, because the QTemporaryDir destructor removes
        // the folder and a read-only folder would keep its entries.
        QFile::setPermissions(iniPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        dir_.reset();
    }

    // The first group of rows are accepted forms; from the "letters" row on, every row is rejected
    // and must yield the default 500. Worked values: "$96" is hex 0x96 = 150, "0X1f" is 31, and
    // "010" is decimal 10, not octal 8.
    void readsIntegerValues_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("expected");

        QTest::newRow("decimal") << QByteArray("1000") << 1000;
        QTest::newRow("0x hex") << QByteArray("0x64") << 100;
        QTest::newRow("0X hex") << QByteArray("0X1f") << 31;
        QTest::newRow("$ hex") << QByteArray("$96") << 150;
        QTest::newRow("single digit") << QByteArray("9") << 9;
        QTest::newRow("negative") << QByteArray("-25") << -25;
        QTest::newRow("plus sign") << QByteArray("+7") << 7;
        QTest::newRow("leading zeros are decimal") << QByteArray("010") << 10;
        QTest::newRow("blanks around") << QByteArray(" \t1000 ") << 1000;
        QTest::newRow("quoted") << QByteArray("\"1000\"") << 1000;
        QTest::newRow("largest int") << QByteArray("2147483647") << 2147483647;
        // Written as -2147483647 - 1 because the literal 2147483648 does not fit in int before
        // negation.
        QTest::newRow("smallest int") << QByteArray("-2147483648") << int(-2147483647 - 1);
        QTest::newRow("largest hex") << QByteArray("$7FFFFFFF") << 2147483647;

        // The whole trimmed text must be one number. Trailing letters, an inner blank, a prefix or
        // sign without digits, or a value outside int gives the default rather than a partial
        // number.
        QTest::newRow("letters") << QByteArray("abc") << 500;
        QTest::newRow("digits then letters") << QByteArray("12abc") << 500;
        QTest::newRow("inner blank") << QByteArray("1 000") << 500;
        QTest::newRow("empty") << QByteArray("") << 500;
        QTest::newRow("sign alone") << QByteArray("-") << 500;
        QTest::newRow("$ alone") << QByteArray("$") << 500;
        QTest::newRow("0x alone") << QByteArray("0x") << 500;
        QTest::newRow("hex digit without prefix") << QByteArray("1F") << 500;
        QTest::newRow("bad hex digit") << QByteArray("$1G") << 500;
        QTest::newRow("decimal point") << QByteArray("12.5") << 500;
        QTest::newRow("above int") << QByteArray("2147483648") << 500;
        QTest::newRow("below int") << QByteArray("-2147483649") << 500;
        QTest::newRow("hex above int") << QByteArray("$80000000") << 500;
        // Forty nines overflow even a 64-bit integer, so a check of the range done only after a
        // wider parse would still have to reject this.
        QTest::newRow("many digits") << QByteArray(40, '9') << 500;
        QTest::newRow("non-ASCII digits") << QByteArray("\xd9\xa1\xd9\xa2") << 500;
    }

    void readsIntegerValues()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, expected);
        // The line is built with CRLF endings and sits under [ADC], the section that readInteger
        // is asked for.
        put(iniPath(), "[ADC]\r\nPeriod=" + text + "\r\n");
        QCOMPARE(ProfileFile(iniPath()).readInteger("ADC", "Period", 500), expected);
    }

    // Rows up to "long lines around" must find the value Gray or its variant. The rows after it
    // must return Def.
    void readsValueOrDefault_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");

        QTest::newRow("plain") << QByteArray("[Settings]\r\nSkin=Gray\r\n") << "Gray";
        // Section and key names match whatever their letter case.
        QTest::newRow("letter case of names")
            << QByteArray("[sETTINGS]\r\nsKIN=Gray\r\n") << "Gray";
        // Blanks and tabs are trimmed around the section name, the key and the value, but blanks
        // inside the value stay.
        QTest::newRow("blanks around names and value")
            << QByteArray("  [ Settings ]  \r\n \t Skin \t =  Gray Plastic (internal) \t\r\n")
            << "Gray Plastic (internal)";
        QTest::newRow("text after the bracket")
            << QByteArray("[Settings] ; the look\r\nSkin=Gray\r\n") << "Gray";
        QTest::newRow("empty value") << QByteArray("[Settings]\r\nSkin=\r\n") << "";
        QTest::newRow("equals sign in value") << QByteArray("[Settings]\r\nSkin=a=b\r\n") << "a=b";
        // A value wrapped in matching quotes loses the quotes but keeps the blanks inside them,
        // while an unmatched quote stays part of the value.
        QTest::newRow("double quotes")
            << QByteArray("[Settings]\r\nSkin=\" Gray \"\r\n") << " Gray ";
        QTest::newRow("single quotes") << QByteArray("[Settings]\r\nSkin='Gray'\r\n") << "Gray";
        QTest::newRow("unmatched quote") << QByteArray("[Settings]\r\nSkin=\"Gray\r\n") << "\"Gray";
        QTest::newRow("UTF-8") << QByteArray("[Settings]\r\nSkin=Серый\r\n")
                               << QString::fromUtf8("Серый");
        QTest::newRow("byte-order mark")
            << QByteArray("\xEF\xBB\xBF[Settings]\r\nSkin=Gray\r\n") << "Gray";
        const QString seryj = QString::fromUtf8("Серый");
        QTest::newRow("UTF-16 LE") << utf16le("[Settings]\r\nSkin=" + seryj + "\r\n") << seryj;
        QTest::newRow("UTF-16 BE") << utf16be("[Settings]\nSkin=" + seryj) << seryj;
        // A single byte left over after whole UTF-16 code units is ignored rather than making the
        // file unreadable.
        QTest::newRow("UTF-16 with an odd last byte")
            << utf16le("[Settings]\r\nSkin=" + seryj + "\r\n") + 'x' << seryj;
        // Only the mark at the very start counts. The U+FEFF before Skin becomes part of the key
        // name, so Skin is not found and the default results.
        QTest::newRow("UTF-16: a second mark belongs to the name")
            << utf16le(QChar(0xFEFF) + QString("[Settings]\r\n") + QChar(0xFEFF) + "Skin=no")
            << Def;
        // The comment line's bytes are not valid UTF-8, which makes the whole file read as
        // windows-1251.
        QTest::newRow("windows-1251") << "; \xCD\xE0\r\n[Settings]\r\nSkin=" + Seryj1251 << seryj;
        // A UTF-8 byte-order mark does not force UTF-8 when the rest of the file is not valid
        // UTF-8.
        QTest::newRow("windows-1251 after a UTF-8 byte-order mark")
            << "\xEF\xBB\xBF[Settings]\r\nSkin=" + Seryj1251 << seryj;
        // One byte that is not UTF-8 makes the whole file windows-1251.
        QTest::newRow("UTF-8 in a file that is not")
            << QByteArray("; \xFF\r\n[Settings]\r\nSkin=Серый\r\n")
            << QString::fromUtf8("РЎРµСЂС‹Р№");
        QTest::newRow("LF only") << QByteArray("[Settings]\nSkin=Gray\n") << "Gray";
        // A lone CR also ends a line, so Skin=no under [ADC] stays apart from the [Settings]
        // section.
        QTest::newRow("CR only") << QByteArray("[ADC]\rSkin=no\r[Settings]\rSkin=Gray\r") << "Gray";
        QTest::newRow("CRLF and LF mixed")
            << QByteArray("[ADC]\nPeriod=1\r\n\n[Settings]\r\nA=1\nSkin=Gray\r\n") << "Gray";
        QTest::newRow("no line ending at the end")
            << QByteArray("[Settings]\r\nSkin=Gray") << "Gray";
        QTest::newRow("comments and other sections")
            << QByteArray("; Skin=no\r\n[ADC]\r\nSkin=no\r\n\r\n[Settings]\r\n;Skin=no\r\n"
                          "  ; Skin=no\r\nSkin=Gray\r\n[Other]\r\nSkin=no\r\n")
            << "Gray";
        // Of keys equal apart from letter case, the first one wins. Of sections equal apart from
        // case, only the first is searched, as "key only in a later duplicate section" shows.
        QTest::newRow("first of duplicate keys")
            << QByteArray("[Settings]\r\nSkin=Gray\r\nSKIN=no\r\n") << "Gray";
        QTest::newRow("first of sections differing in case")
            << QByteArray("[settings]\r\nSkin=Gray\r\n[SETTINGS]\r\nSkin=no\r\n") << "Gray";
        QTest::newRow("key only in a later duplicate section")
            << QByteArray("[settings]\r\nA=1\r\n[SETTINGS]\r\nSkin=no\r\n") << Def;
        // Lines of 100,000 bytes before and inside the section must not stop the lookup from
        // reaching Skin.
        QTest::newRow("long lines around")
            << QByteArray("; " + QByteArray(100000, 'x') +
                          "\r\n[Settings]\r\nBig=" + QByteArray(100000, 'y') + "\r\nSkin=Gray\r\n")
            << "Gray";

        QTest::newRow("empty file") << QByteArray("") << Def;
        QTest::newRow("no section") << QByteArray("[ADC]\r\nPeriod=1000\r\n") << Def;
        QTest::newRow("no key") << QByteArray("[Settings]\r\nOther=1\r\n") << Def;
        QTest::newRow("key in another section")
            << QByteArray("[Settings]\r\n[ADC]\r\nSkin=no\r\n") << Def;
        // A key before any section header belongs to no section.
        QTest::newRow("key before any section") << QByteArray("Skin=no\r\n[Settings]\r\n") << Def;
        QTest::newRow("commented key") << QByteArray("[Settings]\r\n;Skin=no\r\n") << Def;
        QTest::newRow("commented section") << QByteArray(";[Settings]\r\nSkin=no\r\n") << Def;
        QTest::newRow("key without equals sign") << QByteArray("[Settings]\r\nSkin\r\n") << Def;
        // Key names compare whole, so SkinName is not taken for Skin.
        QTest::newRow("key as prefix") << QByteArray("[Settings]\r\nSkinName=no\r\n") << Def;
    }

    void readsValueOrDefault()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        put(iniPath(), content);
        // A new ProfileFile for each row, so nothing carries over between rows.
        QCOMPARE(ProfileFile(iniPath()).readString("Settings", "Skin", Def), expected);
    }

    // One object is reused while the file is created, rewritten and removed. Every read must
    // reflect the file as it is now, not as it was when first read.
    void readsTheFileAnewEveryTime()
    {
        ProfileFile ini(iniPath());
        QCOMPARE(ini.readString("Settings", "Skin", Def), Def);
        QCOMPARE(ini.readInteger("ADC", "Period", 500), 500);
        put(iniPath(), "[Settings]\r\nSkin=Gray\r\n[ADC]\r\nPeriod=1000\r\n");
        QCOMPARE(ini.readString("Settings", "Skin", Def), QString("Gray"));
        QCOMPARE(ini.readInteger("ADC", "Period", 500), 1000);
        put(iniPath(), "[Settings]\r\nSkin=Pulsar\r\n");
        QCOMPARE(ini.readString("Settings", "Skin", Def), QString("Pulsar"));
        // The rewrite dropped [ADC], so the integer falls back to 500 even though 1000 was read
        // earlier through the same object.
        QCOMPARE(ini.readInteger("ADC", "Period", 500), 500);
        QVERIFY(QFile::remove(iniPath()));
        QCOMPARE(ini.readString("Settings", "Skin", Def), Def);
    }

    // The value is written whole but read back cut to 2047 UTF-16 units. With 2000 a and 1000 b,
    // the read gives 2000 a and 47 b, which is 2047 in all.
    void readsLongValuesCutTo2047_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");

        QTest::newRow("2047") << QString(2047, 'a') << QString(2047, 'a');
        // In the surrogate row, the pair would fill units 2047 and 2048. Cutting at 2047 would
        // split it, so the whole character goes and 2046 units remain.
        QTest::newRow("3000") << QString(2000, 'a') + QString(1000, 'b')
                              << QString(2000, 'a') + QString(47, 'b');
        // A character outside the BMP across the cut is dropped whole.
        QTest::newRow("surrogate pair across the cut")
            << QString(2046, 'a') + QString::fromUtf8("\xF0\x9F\x98\x80") + "tail"
            << QString(2046, 'a');
    }

    void readsLongValuesCutTo2047()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        ProfileFile ini(iniPath());
        QVERIFY(ini.writeString("Settings", "Skin", value));
        // No file existed, so the new file holds the value's UTF-8 bytes in full; only reading
        // shortens it.
        QVERIFY(bytesOf(iniPath()).contains("Skin=" + value.toUtf8() + "\r\n"));
        QCOMPARE(ini.readString("Settings", "Skin", Def), expected);
    }

    // With no file, a write creates it with the section line, then the key line, each ending in
    // CRLF.
    void firstWriteCreatesTheFile()
    {
        ProfileFile ini(iniPath());
        QVERIFY(ini.writeString("Settings", "Skin", "GrayPlastic (internal)"));
        QCOMPARE(bytesOf(iniPath()), QByteArray("[Settings]\r\nSkin=GrayPlastic (internal)\r\n"));
    }

    // Each row gives the whole file before and after writing Skin=New Skin into [Settings].
    // Anything that differs outside that one line fails the row.
    void writeChangesOnlyItsOwnLine_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");

        const QByteArray head = "; settings of the configuration tool\r\n\r\n"
                                "[ADC]\r\nPeriod = 1000 ; ms\r\n\r\n";
        const QByteArray tail = "\r\n\r\n[Extra]\r\n; keep me\r\nSkin=Other\r\n";
        QTest::newRow("key replaced among comments and sections")
            << head + "[Settings]\r\n; chosen look\r\nSkin=Pulsar (internal)\r\nX=1" + tail
            << head + "[Settings]\r\n; chosen look\r\nSkin=New Skin\r\nX=1" + tail;
        // A new key goes right after the section's last non-blank line, even a comment. The blank
        // lines before the next section stay after it.
        QTest::newRow("key added after the section's last line")
            << head + "[Settings]\r\nX=1\r\n; about X" + tail
            << head + "[Settings]\r\nX=1\r\n; about X\r\nSkin=New Skin" + tail;
        QTest::newRow("key added to an empty section")
            << QByteArray("[Settings]\r\n\r\n[ADC]\r\n")
            << QByteArray("[Settings]\r\nSkin=New Skin\r\n\r\n[ADC]\r\n");
        QTest::newRow("section appended")
            << head + "[Extra]\r\nA=1\r\n\r\n"
            << head + "[Extra]\r\nA=1\r\n\r\n[Settings]\r\nSkin=New Skin\r\n";
        QTest::newRow("empty file")
            << QByteArray("") << QByteArray("[Settings]\r\nSkin=New Skin\r\n");

        // The key's spelling and the blanks around the equals sign stay. Everything from the old
        // value's first character to the line ending, trailing blanks included, is replaced.
        QTest::newRow("letter case and blanks kept")
            << QByteArray("[ settings ]\r\n  sKiN \t=  old value  \r\n")
            << QByteArray("[ settings ]\r\n  sKiN \t=  New Skin\r\n");
        QTest::newRow("empty value") << QByteArray("[Settings]\r\nSkin=\r\nX=1\r\n")
                                     << QByteArray("[Settings]\r\nSkin=New Skin\r\nX=1\r\n");
        QTest::newRow("first of duplicate keys")
            << QByteArray("[Settings]\r\nSkin=a\r\nSkin=b\r\n")
            << QByteArray("[Settings]\r\nSkin=New Skin\r\nSkin=b\r\n");
        // The key is added to the first of the two sections that differ only in case, before that
        // section's trailing blank line.
        QTest::newRow("first of sections differing in case")
            << QByteArray("[settings]\r\nX=1\r\n\r\n[SETTINGS]\r\nSkin=old\r\n")
            << QByteArray("[settings]\r\nX=1\r\nSkin=New Skin\r\n\r\n[SETTINGS]\r\nSkin=old\r\n");
        // A commented header is not the section, so a new one is appended after it.
        QTest::newRow("commented section is not the section")
            << QByteArray(";[Settings]\r\n;Skin=old\r\n")
            << QByteArray(";[Settings]\r\n;Skin=old\r\n[Settings]\r\nSkin=New Skin\r\n");

        QTest::newRow("LF file: key replaced") << QByteArray("[Settings]\nSkin=old\nX=1\n")
                                               << QByteArray("[Settings]\nSkin=New Skin\nX=1\n");
        QTest::newRow("LF file: key added")
            << QByteArray("[Settings]\nX=1\n\n[ADC]\n")
            << QByteArray("[Settings]\nX=1\nSkin=New Skin\n\n[ADC]\n");
        QTest::newRow("LF file: section appended")
            << QByteArray("[ADC]\nPeriod=1\n")
            << QByteArray("[ADC]\nPeriod=1\n[Settings]\nSkin=New Skin\n");
        // A replaced line keeps the ending it had.
        QTest::newRow("mixed: replaced line keeps its LF")
            << QByteArray("[ADC]\r\nPeriod=1\r\n[Settings]\nSkin=old\nX=1\r\n")
            << QByteArray("[ADC]\r\nPeriod=1\r\n[Settings]\nSkin=New Skin\nX=1\r\n");
        // In a file that mixes endings, an added line ends in CRLF. In LF-only files, added lines
        // take LF, as the two LF rows before show.
        QTest::newRow("mixed: added line takes CRLF")
            << QByteArray("[Settings]\nX=1\n\n[ADC]\r\nPeriod=1\n")
            << QByteArray("[Settings]\nX=1\nSkin=New Skin\r\n\n[ADC]\r\nPeriod=1\n");
        QTest::newRow("CR only lines kept") << QByteArray("[Settings]\rSkin=old\rX=1\r")
                                            << QByteArray("[Settings]\rSkin=New Skin\rX=1\r");

        QTest::newRow("no line ending at the end: key replaced")
            << QByteArray("[Settings]\r\nSkin=old") << QByteArray("[Settings]\r\nSkin=New Skin");
        // When the last line has no ending, one is added before the new key line and another after
        // it.
        QTest::newRow("no line ending at the end: key added")
            << QByteArray("[Settings]\r\nX=1")
            << QByteArray("[Settings]\r\nX=1\r\nSkin=New Skin\r\n");
        QTest::newRow("no line ending at the end: section appended")
            << QByteArray("[ADC]\nPeriod=1")
            << QByteArray("[ADC]\nPeriod=1\n[Settings]\nSkin=New Skin\n");

        QTest::newRow("byte-order mark kept")
            << QByteArray("\xEF\xBB\xBF[Settings]\r\nSkin=old\r\n")
            << QByteArray("\xEF\xBB\xBF[Settings]\r\nSkin=New Skin\r\n");
        QTest::newRow("byte-order mark alone")
            << QByteArray("\xEF\xBB\xBF")
            << QByteArray("\xEF\xBB\xBF[Settings]\r\nSkin=New Skin\r\n");
        // Bytes that are not UTF-8 in other lines must pass through untouched.
        QTest::newRow("bytes that are not UTF-8 kept")
            << QByteArray("[\xcd\xe0\xf1\xf2\xf0]\r\nA=\xff\xfe\r\n[Settings]\r\nSkin=old\r\n")
            << QByteArray(
                   "[\xcd\xe0\xf1\xf2\xf0]\r\nA=\xff\xfe\r\n[Settings]\r\nSkin=New Skin\r\n");

        const QByteArray longComment = "; " + QByteArray(100000, 'x') + "\r\n";
        const QByteArray longKey = "Big=" + QByteArray(100000, 'y') + "\r\n";
        QTest::newRow("100 kB lines kept")
            << longComment + "[Settings]\r\n" + longKey + "Skin=old\r\n" + longKey
            << longComment + "[Settings]\r\n" + longKey + "Skin=New Skin\r\n" + longKey;
    }

    // Besides the bytes and the read-back, the folder listing, hidden files included, must hold
    // only the settings file. No temporary or backup file may be left behind after a write.
    void writeChangesOnlyItsOwnLine()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        put(iniPath(), before);
        ProfileFile ini(iniPath());
        QVERIFY(ini.writeString("Settings", "Skin", "New Skin"));
        QCOMPARE(bytesOf(iniPath()), after);
        QCOMPARE(ini.readString("Settings", "Skin", Def), QString("New Skin"));
        QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"lumo-config.INI"});
    }

    // The new value Сталь goes into the file in its own encoding: UTF-16 with either byte order,
    // UTF-8, or windows-1251.
    void writesInTheFilesEncoding_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");

        const QString stal = QString::fromUtf8("Сталь");
        const QString head = QString::fromUtf8("; Настройки\r\n");
        QTest::newRow("UTF-16 LE: key replaced")
            << utf16le(head + "[Settings]\r\nSkin=old\r\n[ADC]\r\nPeriod=1\r\n")
            << utf16le(head + "[Settings]\r\nSkin=" + stal + "\r\n[ADC]\r\nPeriod=1\r\n");
        QTest::newRow("UTF-16 BE: key added")
            << utf16be("[Settings]\nX=1\n\n[ADC]\n")
            << utf16be("[Settings]\nX=1\nSkin=" + stal + "\n\n[ADC]\n");
        QTest::newRow("UTF-16 LE: section appended")
            << utf16le(head + "[ADC]\r\nPeriod=1")
            << utf16le(head + "[ADC]\r\nPeriod=1\r\n[Settings]\r\nSkin=" + stal + "\r\n");
        // A file that is only a big-endian mark stays UTF-16 BE. The new section uses CRLF, as an
        // empty file does.
        QTest::newRow("UTF-16 BE: byte-order mark alone")
            << utf16be("") << utf16be("[Settings]\r\nSkin=" + stal + "\r\n");
        // A trailing odd byte and an unpaired surrogate in a comment must both survive the rewrite
        // byte for byte.
        QTest::newRow("UTF-16 LE: odd last byte and lone surrogate kept")
            << utf16le(QString("; ") + QChar(0xD800) + "\r\n[Settings]\r\nSkin=old\r\n") + 'x'
            << utf16le(QString("; ") + QChar(0xD800) + "\r\n[Settings]\r\nSkin=" + stal + "\r\n") +
                   'x';
        QTest::newRow("UTF-8") << QByteArray("[Settings]\r\nSkin=old\r\n")
                               << QByteArray("[Settings]\r\nSkin=Сталь\r\n");
        QTest::newRow("UTF-8 after its byte-order mark")
            << QByteArray("\xEF\xBB\xBF; Настройки\r\n")
            << QByteArray("\xEF\xBB\xBF; Настройки\r\n[Settings]\r\nSkin=Сталь\r\n");

        // Every byte value from 0x80 to 0xFF goes into one comment, so any byte above 0x7F that
        // does not survive a rewrite fails the row.
        QByteArray upperHalf;
        for (int b = 0x80; b <= 0xFF; ++b)
            upperHalf += char(b);
        QTest::newRow("windows-1251: key replaced, every byte elsewhere kept")
            << "; " + upperHalf +
                   "\r\n[\xCD\xE0\xF1\xF2\xF0]\r\nA=\x98\r\n[Settings]\r\nSkin=old\r\n"
            << "; " + upperHalf +
                   "\r\n[\xCD\xE0\xF1\xF2\xF0]\r\nA=\x98\r\n[Settings]\r\nSkin=" + Stal1251 +
                   "\r\n";
        QTest::newRow("windows-1251: section appended")
            << QByteArray("; \xCD\xE0\n") << "; \xCD\xE0\n[Settings]\nSkin=" + Stal1251 + "\n";
        // The UTF-8 mark stays at the start while the new value is still written in windows-1251,
        // the encoding the file was read in.
        QTest::newRow("windows-1251 after a UTF-8 byte-order mark")
            << QByteArray("\xEF\xBB\xBF[Settings]\r\nSkin=\xCD\xE0\r\n")
            << "\xEF\xBB\xBF[Settings]\r\nSkin=" + Stal1251 + "\r\n";
    }

    // A new value goes into the file in the file's own encoding, and reads back; every other
    // byte stays.
    void writesInTheFilesEncoding()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        put(iniPath(), before);
        ProfileFile ini(iniPath());
        QVERIFY(ini.writeString("Settings", "Skin", QString::fromUtf8("Сталь")));
        QCOMPARE(bytesOf(iniPath()), after);
        QCOMPARE(ini.readString("Settings", "Skin", Def), QString::fromUtf8("Сталь"));
    }

    // Each row asks for text that the file's encoding cannot hold. Greek letters are absent from
    // windows-1251, and an unpaired surrogate has no UTF-8 form.
    void refusesWhatTheEncodingCannotHold_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        const QByteArray cp1251 = "; \xCD\xE0\r\n[Settings]\r\nSkin=old\r\n";
        const QString greek = QString::fromUtf8("Ωμέγα");
        QTest::newRow("windows-1251: value") << cp1251 << "Settings"
                                             << "Skin" << greek;
        QTest::newRow("windows-1251: new key") << cp1251 << "Settings" << greek << "a";
        QTest::newRow("windows-1251: new section") << cp1251 << greek << "Skin"
                                                   << "a";
        QTest::newRow("UTF-8: lone surrogate")
            << QByteArray("[Settings]\r\nSkin=old\r\n") << "Settings"
            << "Skin" << QString(QChar(0xD800));
    }

    void refusesWhatTheEncodingCannotHold()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        put(iniPath(), content);
        QVERIFY(!ProfileFile(iniPath()).writeString(section, key, value));
        // A refused write must leave every byte as it was, not a partly written file.
        QCOMPARE(bytesOf(iniPath()), content);
    }

    // Each row would write text that reads back differently. A line break would split the line, a
    // bracket would end the section name, an equals sign would split the key, and a leading
    // semicolon or bracket would make a comment or a header. A key of one blank trims to empty.
    void refusesWhatWouldNotReadBack_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");

        QTest::newRow("CRLF in value") << "Settings"
                                       << "Skin"
                                       << "a\r\n[ADC]\r\nPeriod=1";
        QTest::newRow("LF in value") << "Settings"
                                     << "Skin"
                                     << "a\nb";
        QTest::newRow("CR in value") << "Settings"
                                     << "Skin"
                                     << "a\rb";
        QTest::newRow("NUL in value") << "Settings"
                                      << "Skin" << QString("a") + QChar(0) + "b";
        QTest::newRow("line break in key") << "Settings"
                                           << "Sk\nin"
                                           << "a";
        QTest::newRow("line break in section") << "Set\r\ntings"
                                               << "Skin"
                                               << "a";
        QTest::newRow("bracket in section") << "Set]tings"
                                            << "Skin"
                                            << "a";
        QTest::newRow("equals sign in key") << "Settings"
                                            << "Sk=in"
                                            << "a";
        QTest::newRow("key looks like a comment") << "Settings"
                                                  << ";Skin"
                                                  << "a";
        QTest::newRow("key looks like a section") << "Settings"
                                                  << "[Skin"
                                                  << "a";
        QTest::newRow("empty key") << "Settings"
                                   << " "
                                   << "a";
        QTest::newRow("empty section") << ""
                                       << "Skin"
                                       << "a";
    }

    void refusesWhatWouldNotReadBack()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const QByteArray content = "[Settings]\r\nSkin=old\r\n";
        put(iniPath(), content);
        // The write is refused both over an existing file, which must stay unchanged, and where no
        // file exists, which must not be created.
        QVERIFY(!ProfileFile(iniPath()).writeString(section, key, value));
        QCOMPARE(bytesOf(iniPath()), content);

        QVERIFY(QFile::remove(iniPath()));
        QVERIFY(!ProfileFile(iniPath()).writeString(section, key, value));
        QVERIFY(!QFileInfo::exists(iniPath()));
    }

    // A folder with the file's name makes reads fall back to their defaults and writes fail.
    // Afterwards the folder must still be the only entry, hidden ones included.
    void folderInPlaceOfTheFile()
    {
        QVERIFY(QDir(dir_->path()).mkdir("lumo-config.INI"));
        ProfileFile ini(iniPath());
        QCOMPARE(ini.readString("Settings", "Skin", Def), Def);
        QCOMPARE(ini.readInteger("ADC", "Period", 500), 500);
        QVERIFY(!ini.writeString("Settings", "Skin", "Gray"));
        QVERIFY(QFileInfo(iniPath()).isDir());
        QCOMPARE(
            QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{"lumo-config.INI"});
    }

    void keepsTheFilePermissions()
    {
        const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
        put(iniPath(), "[Settings]\r\nSkin=old\r\n");
        QVERIFY(QFile::setPermissions(iniPath(), mode));
        QVERIFY(ProfileFile(iniPath()).writeString("Settings", "Skin", "Gray"));
        // The user bits depend on who runs the test; the owner, group and other bits must stay.
        QCOMPARE(int(QFileInfo(iniPath()).permissions()) & 0x7077, int(mode));
    }

    // Both writes must fail, to an existing section and to a missing one. The file keeps its bytes
    // and still reads old.
    void readOnlyFileIsLeftAlone()
    {
        if (runningAsRoot())
            QSKIP("file permissions do not stop root from writing");
        const QByteArray content = "; mine\r\n[Settings]\r\nSkin=old\r\n";
        put(iniPath(), content);
        QVERIFY(QFile::setPermissions(iniPath(), QFileDevice::ReadOwner));
        ProfileFile ini(iniPath());
        QVERIFY(!ini.writeString("Settings", "Skin", "Gray"));
        QVERIFY(!ini.writeString("ADC", "Period", "1000"));
        QCOMPARE(bytesOf(iniPath()), content);
        QCOMPARE(ini.readString("Settings", "Skin", Def), QString("old"));
    }

    // The folder cannot take new entries, yet writes into the existing file succeed, so they
    // rewrite it in place. The second, shorter value checks that no bytes of the longer one are
    // left at the end.
    void readOnlyFolderRewritesTheFileInPlace()
    {
        if (runningAsRoot())
            QSKIP("folder permissions do not stop root from writing");
        put(iniPath(), "; mine\r\n[Settings]\r\nSkin=old\r\n[ADC]\r\nPeriod=1000\r\n");
        QVERIFY(
            QFile::setPermissions(dir_->path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        ProfileFile ini(iniPath());
        QVERIFY(ini.writeString("Settings", "Skin", "GrayPlastic (internal)"));
        QCOMPARE(bytesOf(iniPath()),
                 QByteArray("; mine\r\n[Settings]\r\nSkin=GrayPlastic (internal)\r\n[ADC]\r\n"
                            "Period=1000\r\n"));
        QVERIFY(ini.writeString("Settings", "Skin", "Gray"));
        QCOMPARE(bytesOf(iniPath()),
                 QByteArray("; mine\r\n[Settings]\r\nSkin=Gray\r\n[ADC]\r\nPeriod=1000\r\n"));
    }

    // With the folder read-only and no file, there is nowhere to create one, so the write fails
    // and no file appears.
    void readOnlyFolderWithoutTheFileFails()
    {
        if (runningAsRoot())
            QSKIP("folder permissions do not stop root from writing");
        QVERIFY(
            QFile::setPermissions(dir_->path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QVERIFY(!ProfileFile(iniPath()).writeString("Settings", "Skin", "Gray"));
        QVERIFY(!QFileInfo::exists(iniPath()));
    }

    // The text after the last dot of the file name is replaced by INI, and a name without a dot
    // gets .INI appended. A dot in a folder name is ignored, and a name that starts with its only
    // dot keeps that dot.
    void settingsFileIsBesideTheExecutable_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("expected");

        QTest::newRow("no extension") << "/opt/lumo/lumo-config"
                                      << "/opt/lumo/lumo-config.INI";
        QTest::newRow("extension replaced") << "C:/Program Files/Lumo/Lumo.exe"
                                            << "C:/Program Files/Lumo/Lumo.INI";
        QTest::newRow("last dot only") << "/opt/lumo/lumo.v2.bin"
                                       << "/opt/lumo/lumo.v2.INI";
        QTest::newRow("dot in the folder") << "/opt/lumo.d/lumo"
                                           << "/opt/lumo.d/lumo.INI";
        QTest::newRow("leading dot") << "/opt/lumo/.lumo"
                                     << "/opt/lumo/.lumo.INI";
    }

    void settingsFileIsBesideTheExecutable()
    {
        QFETCH(QString, executable);
        QFETCH(QString, expected);
        QCOMPARE(lumo::SettingsFilePathFor(executable), expected);
    }

    void settingsFileOfThisProgram()
    {
        // This test's executable has no extension.
        QCOMPARE(lumo::SettingsFilePath(), QCoreApplication::applicationFilePath() + ".INI");
    }
};

// Creates a QCoreApplication without a GUI, which applicationFilePath in settingsFileOfThisProgram
// needs.
QTEST_GUILESS_MAIN(ProfileFileTest)
#include "tst_profilefile.moc"

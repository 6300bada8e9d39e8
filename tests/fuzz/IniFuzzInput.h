#pragma once

// Shared by the settings-file fuzzers: a file and the names to look up or write, taken from the
// input. A name comes from a short fixed list, from the input itself, or from the file's own
// section headers and keys (blanks and letter case as they stand there), so that lookups hit.

#include "FuzzCheck.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <cstdlib>

namespace lumo::fuzz {

struct IniInput {
    QByteArray file;
    bool fileExists = true;
    QString section;
    QString key;
    QString value;
};

// How a settings file's bytes are text, worked out here on its own: a UTF-16 byte-order mark
// makes the file UTF-16 in that byte order; any other file is UTF-8 when its bytes after an
// optional UTF-8 mark are valid UTF-8, and windows-1251 when they are not. As units, the file
// keeps every byte: one unit per UTF-16 code unit, or one per byte (Latin-1) in the others.
enum class FileEncoding { Utf8, Windows1251, Utf16LE, Utf16BE };

struct FileUnits {
    FileEncoding encoding = FileEncoding::Utf8;
    QByteArray bom;
    QString units;
    QByteArray tail; // an odd last byte of a UTF-16 file
    bool utf16() const
    {
        return encoding == FileEncoding::Utf16LE || encoding == FileEncoding::Utf16BE;
    }
};

inline FileUnits unitsOf(const QByteArray& file)
{
    FileUnits f;
    const bool le = file.startsWith("\xFF\xFE");
    if (le || file.startsWith("\xFE\xFF")) {
        f.encoding = le ? FileEncoding::Utf16LE : FileEncoding::Utf16BE;
        f.bom = file.left(2);
        qsizetype i = 2;
        for (; i + 1 < file.size(); i += 2) {
            const uchar a = uchar(file[i]), b = uchar(file[i + 1]);
            f.units += QChar(le ? char16_t(a | b << 8) : char16_t(a << 8 | b));
        }
        f.tail = file.mid(i);
        return f;
    }
    if (file.startsWith("\xEF\xBB\xBF"))
        f.bom = file.left(3);
    const QByteArray body = file.mid(f.bom.size());
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(body);
    f.encoding = utf8.hasError() ? FileEncoding::Windows1251 : FileEncoding::Utf8;
    f.units = QString::fromLatin1(body);
    return f;
}

// The text that units of the file stand for.
inline QString textOf(const FileUnits& f, const QString& units)
{
    if (f.utf16())
        return units;
    QStringDecoder decoder(f.encoding == FileEncoding::Utf8 ? "UTF-8" : "windows-1251",
                           QStringDecoder::Flag::ConvertInitialBom);
    FUZZ_CHECK(decoder.isValid());
    return decoder.decode(units.toLatin1());
}

// The units that stand for text in the file's encoding, if it can hold the text.
inline bool unitsFor(const FileUnits& f, const QString& text, QString& units)
{
    if (f.utf16()) {
        units = text;
        return true;
    }
    QStringEncoder encoder(f.encoding == FileEncoding::Utf8 ? "UTF-8" : "windows-1251");
    FUZZ_CHECK(encoder.isValid());
    const QByteArray bytes = encoder.encode(text);
    units = QString::fromLatin1(bytes);
    return textOf(f, units) == text;
}

// A section name (inSection) or key as it stands on one of the file's lines, if that line has one.
inline QString nameOnLine(const QByteArray& file, int lineIndex, bool inSection)
{
    const FileUnits f = unitsOf(file);
    const QStringList lines = textOf(f, f.units).split(u'\n');
    if (lines.isEmpty())
        return {};
    QString line = lines[lineIndex % lines.size()];
    if (line.endsWith(u'\r'))
        line.chop(1);
    if (inSection) {
        const qsizetype open = line.indexOf(u'[');
        const qsizetype close = line.indexOf(u']');
        return open < 0 ? QString() : line.mid(open + 1, close < 0 ? -1 : close - open - 1);
    }
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QString() : line.left(eq);
}

struct NameChoice {
    int kind = 0;
    int lineIndex = 0;
    QByteArray own;
};

inline NameChoice consumeNameChoice(FuzzedDataProvider& in)
{
    NameChoice choice;
    choice.kind = in.ConsumeIntegralInRange(0, 3);
    choice.lineIndex = in.ConsumeIntegralInRange(0, 63);
    if (choice.kind == 1)
        choice.own = QByteArray::fromStdString(in.ConsumeRandomLengthString(16));
    return choice;
}

inline QString resolveName(const NameChoice& choice, const QByteArray& file, bool inSection)
{
    static const char* const fixed[] = {"Main", "main", " Port\t", "Key", "A", "a b", "\xC3\x84"};
    QString name;
    if (choice.kind == 1)
        name = QString::fromUtf8(choice.own);
    else if (choice.kind >= 2)
        name = nameOnLine(file, choice.lineIndex, inSection);
    if (choice.kind == 0 || (choice.kind >= 2 && name.isEmpty()))
        name = QString::fromUtf8(fixed[choice.lineIndex % (sizeof(fixed) / sizeof(fixed[0]))]);
    return name;
}

inline IniInput consumeIniInput(FuzzedDataProvider& in)
{
    IniInput input;
    input.fileExists = in.ConsumeIntegralInRange(0, 15) != 0;
    const NameChoice section = consumeNameChoice(in);
    const NameChoice key = consumeNameChoice(in);
    input.value = QString::fromUtf8(
        QByteArray::fromStdString(in.ConsumeRandomLengthString(in.ConsumeBool() ? 3000 : 24)));
    const auto rest = in.ConsumeRemainingBytes<char>();
    input.file = QByteArray(rest.data(), static_cast<qsizetype>(rest.size()));
    input.section = resolveName(section, input.file, true);
    input.key = resolveName(key, input.file, false);
    return input;
}

// The file every run works on (or another beside it), in a folder of its own that goes away at
// exit.
inline QString iniPath(const char* name = "fuzz.ini")
{
    static QTemporaryDir dir;
    FUZZ_CHECK(dir.isValid());
    return dir.filePath(QString::fromLatin1(name));
}

inline void putFile(const QString& path, const IniInput& input)
{
    QFile::remove(path);
    if (!input.fileExists)
        return;
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly) && file.write(input.file) == input.file.size());
}

// The file's bytes, or a null array when there is no file.
inline QByteArray getFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray data = file.readAll();
    if (data.isNull())
        data = QByteArray("");
    return data;
}

} // namespace lumo::fuzz

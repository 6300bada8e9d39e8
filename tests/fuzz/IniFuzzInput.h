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

// A section name (inSection) or key as it stands on one of the file's lines, if that line has one.
inline QByteArray nameOnLine(const QByteArray& file, int lineIndex, bool inSection)
{
    const QList<QByteArray> lines = file.split('\n');
    if (lines.isEmpty())
        return {};
    QByteArray line = lines[lineIndex % lines.size()];
    if (line.endsWith('\r'))
        line.chop(1);
    if (inSection) {
        const qsizetype open = line.indexOf('[');
        const qsizetype close = line.indexOf(']');
        return open < 0 ? QByteArray() : line.mid(open + 1, close < 0 ? -1 : close - open - 1);
    }
    const qsizetype eq = line.indexOf('=');
    return eq < 0 ? QByteArray() : line.left(eq);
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
    QByteArray name;
    if (choice.kind == 1)
        name = choice.own;
    else if (choice.kind >= 2)
        name = nameOnLine(file, choice.lineIndex, inSection);
    if (choice.kind == 0 || (choice.kind >= 2 && name.isEmpty()))
        name = fixed[choice.lineIndex % (sizeof(fixed) / sizeof(fixed[0]))];
    return QString::fromUtf8(name);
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

// The file every run works on, in a folder of its own that goes away at exit.
inline QString iniPath()
{
    static QTemporaryDir dir;
    FUZZ_CHECK(dir.isValid());
    static const QString path = dir.filePath(QStringLiteral("fuzz.ini"));
    return path;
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

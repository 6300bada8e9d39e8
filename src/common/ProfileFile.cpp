/*
 * Reads and writes single keys of a settings file on disk. Each call loads the whole file again,
 * turns its bytes into units with ini::ToText, and reads or edits through the IniDocument
 * functions. A write turns the units back into bytes and replaces the file whole. It writes over
 * the old file in place only when its folder refuses a new file. A missing file reads as the
 * defaults, and a write to it starts from an empty text.
 */
#include "ProfileFile.h"

#include "common/IniDocument.h"
#include "common/IniText.h"
#include "platform/ReplaceFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <utility>

namespace lumo {

namespace {

enum class Loaded { Missing, Read, Failed };

// Missing is kept apart from Failed so that a write can start a new file but never replaces one it
// could not read. A path that exists but is not a regular file counts as Failed.
Loaded load(const QString& path, QByteArray& data)
{
    const QFileInfo info(path);
    if (!info.exists())
        return Loaded::Missing;
    if (!info.isFile())
        return Loaded::Failed;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Loaded::Failed;
    data = file.readAll();
    return file.error() == QFileDevice::NoError ? Loaded::Read : Loaded::Failed;
}

// For a file that cannot be replaced (its folder is read-only): writes over it from the first
// byte that differs, and writes the old bytes back if that fails.
bool rewriteInPlace(const QString& path, const QByteArray& old, const QByteArray& updated)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() ||
        !file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered))
        return false;
    const qsizetype common = std::min(old.size(), updated.size());
    // Only the bytes from the first difference on are written. For old "abcd" and updated "abXde",
    // from is 2, so "Xde" goes to offset 2 and the file is cut to 5 bytes.
    const qsizetype from =
        std::mismatch(old.begin(), old.begin() + common, updated.begin()).first - old.begin();
    const auto writeFrom = [&](const QByteArray& bytes) {
        const qsizetype count = bytes.size() - from;
        return file.seek(from) && file.write(bytes.constData() + from, count) == count &&
               file.resize(bytes.size());
    };
    if (writeFrom(updated))
        return true;
    // Restoring writes the old bytes from the same offset; the first from bytes are the same in
    // both and stay as they are.
    writeFrom(old);
    return false;
}

int digitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (base == 16 && u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (base == 16 && u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Takes hexadecimal after '$' or '0x' with no sign, or decimal with an optional sign. The value is
// checked against the limit after each digit, so -2147483648 is accepted while 2147483648 and
// $80000000 are refused. Empty text or a prefix alone is refused.
bool parseInteger(const QString& text, int& result)
{
    int base = 10;
    qsizetype pos = 0;
    bool negative = false;
    if (text.startsWith(u'$')) {
        base = 16;
        pos = 1;
    } else if (text.startsWith(u"0x") || text.startsWith(u"0X")) {
        base = 16;
        pos = 2;
    } else if (text.startsWith(u'-') || text.startsWith(u'+')) {
        negative = text.startsWith(u'-');
        pos = 1;
    }
    if (pos == text.size())
        return false;
    const qint64 limit = negative ? qint64(INT_MAX) + 1 : qint64(INT_MAX);
    qint64 value = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = digitValue(text[pos], base);
        if (digit < 0)
            return false;
        value = value * base + digit;
        if (value > limit)
            return false;
    }
    result = int(negative ? -value : value);
    return true;
}

} // namespace

ProfileFile::ProfileFile(QString path) : path_(std::move(path)) {}

QString ProfileFile::readString(const QString& section, const QString& key,
                                const QString& def) const
{
    QByteArray data;
    if (load(path_, data) != Loaded::Read)
        return def;
    const std::optional<QString> found =
        ini::FindValue(ini::ToText(data), ini::TrimmedBlanks(section), ini::TrimmedBlanks(key));
    if (!found)
        return def;
    QString value = *found;
    // A value longer than MaxValueLength is cut to that length, and a high surrogate left at the
    // cut is dropped so that no half of a pair remains.
    if (value.size() > MaxValueLength) {
        value.truncate(MaxValueLength);
        if (value.back().isHighSurrogate())
            value.chop(1);
    }
    return value;
}

int ProfileFile::readInteger(const QString& section, const QString& key, int def) const
{
    int value = def;
    // Text that does not parse gives def, and so does an empty or missing value.
    return parseInteger(readString(section, key, QString()), value) ? value : def;
}

bool ProfileFile::writeString(const QString& section, const QString& key, const QString& value)
{
    const QString sectionName = ini::TrimmedBlanks(section);
    const QString keyName = ini::TrimmedBlanks(key);
    if (!ini::WritableNames(sectionName, keyName, value))
        return false;
    QByteArray old;
    const Loaded loaded = load(path_, old);
    // A file that exists but cannot be read is never written. A missing one starts from an empty
    // text, which ToText reads as UTF-8.
    if (loaded == Loaded::Failed)
        return false;
    ini::Text text = ini::ToText(old);
    if (!ini::WithValue(text, sectionName, keyName, value))
        return false;
    const QByteArray updated = ini::ToBytes(text);
    const platform::ReplaceResult replaced = platform::ReplaceFileWhole(path_, updated);
    if (replaced.ok())
        return true;
    // Only a folder that takes no new file leaves writing over the old one; a full disk or a
    // failing write must not touch it.
    const bool folderRefuses = replaced.step == platform::ReplaceStep::Create &&
                               (replaced.error == EACCES || replaced.error == EPERM);
    // Only a file that was read can be written over in place; a missing one has nothing to write
    // over.
    return folderRefuses && loaded == Loaded::Read && rewriteInPlace(path_, old, updated);
}

} // namespace lumo

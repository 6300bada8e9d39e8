#include "ProfileFile.h"

#include "common/WholeFile.h"
#include "common/Windows1251.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStandardPaths>
#include <QStringDecoder>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

namespace lumo {

namespace {

// The file is handled as a sequence of units that keeps its bytes: a byte in a file of a byte
// encoding (UTF-8, windows-1251), a code unit in a UTF-16 file. The characters that give a line
// its structure ("[", "]", ";", "=", blanks, CR, LF) are one unit each in every encoding, and no
// unit of another character equals one of them. So lines are found and spliced in units, and
// whatever is not touched keeps its bytes; only names and values are decoded, and only new text
// is encoded, always in the file's own encoding.

enum class Encoding { Utf8, Windows1251, Utf16LE, Utf16BE };

const QByteArray Utf8Bom("\xEF\xBB\xBF");
const QByteArray Utf16LEBom("\xFF\xFE");
const QByteArray Utf16BEBom("\xFE\xFF");

struct Text {
    Encoding encoding = Encoding::Utf8;
    QByteArray bom;  // the byte-order mark the file starts with, if any
    QString units;   // for a byte encoding, one unit per byte (each below 256)
    QByteArray tail; // the odd last byte of a UTF-16 file
};

bool isUtf8(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    [[maybe_unused]] const QString decoded = utf8.decode(bytes); // decodes when converted
    return !utf8.hasError();
}

// A file that starts with a UTF-16 byte-order mark is UTF-16 in that byte order. Any other file
// is UTF-8, with or without its byte-order mark, when its bytes are valid UTF-8; when they are
// not, they are the Cyrillic code page that Windows programs of the file's users write.
Text toText(const QByteArray& data)
{
    Text text;
    if (data.startsWith(Utf16LEBom) || data.startsWith(Utf16BEBom)) {
        const bool le = data.startsWith(Utf16LEBom);
        text.encoding = le ? Encoding::Utf16LE : Encoding::Utf16BE;
        text.bom = data.left(2);
        const qsizetype count = (data.size() - 2) / 2;
        text.units.resize(count);
        for (qsizetype i = 0; i < count; ++i) {
            const auto a = uchar(data[2 + 2 * i]);
            const auto b = uchar(data[3 + 2 * i]);
            text.units[i] = QChar(le ? char16_t(a | b << 8) : char16_t(a << 8 | b));
        }
        text.tail = data.mid(2 + 2 * count);
        return text;
    }
    if (data.startsWith(Utf8Bom))
        text.bom = Utf8Bom;
    const QByteArrayView body = QByteArrayView(data).sliced(text.bom.size());
    text.encoding = isUtf8(body) ? Encoding::Utf8 : Encoding::Windows1251;
    text.units = QString::fromLatin1(body);
    return text;
}

QByteArray toBytes(const Text& text)
{
    QByteArray data = text.bom;
    if (text.encoding == Encoding::Utf8 || text.encoding == Encoding::Windows1251) {
        data += text.units.toLatin1();
    } else {
        const bool le = text.encoding == Encoding::Utf16LE;
        data.reserve(data.size() + 2 * text.units.size() + text.tail.size());
        for (const QChar unit : text.units) {
            const auto low = char(unit.unicode() & 0xFF);
            const auto high = char(unit.unicode() >> 8);
            data += le ? low : high;
            data += le ? high : low;
        }
    }
    return data + text.tail;
}

QString fromUtf8(const QByteArray& bytes)
{
    // A U+FEFF that starts a name or value is part of it: only the file's own BOM is skipped.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return utf8.decode(bytes);
}

// The characters that units stand for.
QString decode(const Text& text, qsizetype begin, qsizetype end)
{
    const QStringView units = QStringView(text.units).mid(begin, end - begin);
    switch (text.encoding) {
    case Encoding::Utf8:
        return fromUtf8(units.toLatin1());
    case Encoding::Windows1251:
        return FromWindows1251(units.toLatin1());
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        break;
    }
    return units.toString();
}

// The units that stand for s in the file's encoding; false when the encoding cannot hold s.
bool encode(const Text& text, const QString& s, QString& units)
{
    QByteArray bytes;
    switch (text.encoding) {
    case Encoding::Utf8:
        bytes = s.toUtf8();
        if (fromUtf8(bytes) != s) // a lone surrogate
            return false;
        break;
    case Encoding::Windows1251:
        if (!ToWindows1251(s, bytes))
            return false;
        break;
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        units = s;
        return true;
    }
    units = QString::fromLatin1(bytes);
    return true;
}

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

QString trimmedBlanks(const QString& s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

struct Line {
    qsizetype begin = 0; // first unit of the line's text
    qsizetype end = 0;   // one past the text: where the line ending starts
    qsizetype next = 0;  // one past the line ending
};

QList<Line> splitLines(const QString& units)
{
    QList<Line> lines;
    qsizetype pos = 0;
    while (pos < units.size()) {
        Line line;
        line.begin = pos;
        while (pos < units.size() && units[pos] != u'\n' && units[pos] != u'\r')
            ++pos;
        line.end = pos;
        if (pos < units.size())
            pos +=
                (units[pos] == u'\r' && pos + 1 < units.size() && units[pos + 1] == u'\n') ? 2 : 1;
        line.next = pos;
        lines.append(line);
    }
    return lines;
}

enum class Kind { Blank, Comment, Section, Key, Other };

struct Entry {
    Kind kind = Kind::Other;
    QString name;             // section name or key, without the blanks around it
    qsizetype valueBegin = 0; // a key's value, without the blanks around it
    qsizetype valueEnd = 0;
};

Entry parseLine(const Text& text, const Line& line)
{
    const QString& units = text.units;
    Entry entry;
    qsizetype b = line.begin;
    qsizetype e = line.end;
    while (b < e && isBlank(units[b]))
        ++b;
    while (e > b && isBlank(units[e - 1]))
        --e;
    if (b == e) {
        entry.kind = Kind::Blank;
        return entry;
    }
    const QChar* u = units.constData();
    if (u[b] == u';') {
        entry.kind = Kind::Comment;
    } else if (u[b] == u'[') {
        const qsizetype close = std::find(u + b + 1, u + e, u']') - u;
        entry.kind = Kind::Section;
        entry.name = trimmedBlanks(decode(text, b + 1, close));
    } else if (const qsizetype eq = std::find(u + b, u + e, u'=') - u; eq < e) {
        entry.kind = Kind::Key;
        entry.name = trimmedBlanks(decode(text, b, eq));
        entry.valueBegin = eq + 1;
        while (entry.valueBegin < e && isBlank(u[entry.valueBegin]))
            ++entry.valueBegin;
        entry.valueEnd = e;
    }
    return entry;
}

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Where a key stands, or would go, in the file's text.
struct Location {
    QList<Line> lines;
    qsizetype section = -1;    // header line of the first matching section
    qsizetype lastFilled = -1; // that section's last non-blank line
    qsizetype key = -1;        // first matching key line within that section
    Entry entry;               // the key line
};

Location locate(const Text& text, const QString& section, const QString& key)
{
    Location loc;
    loc.lines = splitLines(text.units);
    if (section.isEmpty() || key.isEmpty())
        return loc;
    for (qsizetype i = 0; i < loc.lines.size(); ++i) {
        Entry entry = parseLine(text, loc.lines[i]);
        if (entry.kind == Kind::Section) {
            if (loc.section >= 0)
                break;
            if (sameName(entry.name, section))
                loc.section = loc.lastFilled = i;
            continue;
        }
        if (loc.section < 0)
            continue;
        if (entry.kind != Kind::Blank)
            loc.lastFilled = i;
        if (entry.kind == Kind::Key && sameName(entry.name, key)) {
            loc.key = i;
            loc.entry = std::move(entry);
            break;
        }
    }
    return loc;
}

enum class Loaded { Missing, Read, Failed };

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

QString lineEnding(const QString& units)
{
    if (units.contains(u"\r\n") || !units.contains(u'\n'))
        return QStringLiteral("\r\n");
    return QStringLiteral("\n");
}

// The file's text with value as key of section; false when the file's encoding cannot hold the
// names or the value.
bool withValue(Text& text, const QString& section, const QString& key, const QString& value)
{
    const Location loc = locate(text, section, key);
    QString& units = text.units;
    QString newValue;
    if (!encode(text, value, newValue))
        return false;
    if (loc.key >= 0) {
        const Line& line = loc.lines[loc.key];
        // The blanks after "=" stay, also those of an empty value, which reading counts as
        // trailing blanks and leaves out of valueBegin.
        qsizetype from = loc.entry.valueBegin;
        while (from < line.end && isBlank(units[from]))
            ++from;
        units.replace(from, line.end - from, newValue);
        return true;
    }
    const QString eol = lineEnding(units);
    QString keyName;
    if (!encode(text, key, keyName))
        return false;
    const QString keyLine = keyName + u'=' + newValue + eol;
    if (loc.section >= 0) {
        const Line& last = loc.lines[loc.lastFilled];
        if (last.next == last.end) // the file's last line, without a line ending
            units.insert(last.end, eol + keyLine);
        else
            units.insert(last.next, keyLine);
        return true;
    }
    QString sectionName;
    if (!encode(text, section, sectionName))
        return false;
    if (!units.isEmpty() && !units.endsWith(u'\n') && !units.endsWith(u'\r'))
        units += eol;
    units += u'[' + sectionName + u']' + eol + keyLine;
    return true;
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
    const qsizetype from =
        std::mismatch(old.begin(), old.begin() + common, updated.begin()).first - old.begin();
    const auto writeFrom = [&](const QByteArray& bytes) {
        const qsizetype count = bytes.size() - from;
        return file.seek(from) && file.write(bytes.constData() + from, count) == count &&
               file.resize(bytes.size());
    };
    if (writeFrom(updated))
        return true;
    writeFrom(old);
    return false;
}

bool containsBreakOrNul(const QString& s)
{
    return s.contains(u'\r') || s.contains(u'\n') || s.contains(QChar(u'\0'));
}

bool writableNames(const QString& section, const QString& key, const QString& value)
{
    if (section.isEmpty() || key.isEmpty())
        return false;
    if (containsBreakOrNul(section) || containsBreakOrNul(key) || containsBreakOrNul(value))
        return false;
    return !section.contains(u']') && !key.contains(u'=') && !key.startsWith(u'[') &&
           !key.startsWith(u';');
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
    const Text text = toText(data);
    const Location loc = locate(text, trimmedBlanks(section), trimmedBlanks(key));
    if (loc.key < 0)
        return def;
    QString value = decode(text, loc.entry.valueBegin, loc.entry.valueEnd);
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        value = value.mid(1, value.size() - 2);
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
    return parseInteger(readString(section, key, QString()), value) ? value : def;
}

bool ProfileFile::writeString(const QString& section, const QString& key, const QString& value)
{
    const QString sectionName = trimmedBlanks(section);
    const QString keyName = trimmedBlanks(key);
    if (!writableNames(sectionName, keyName, value))
        return false;
    QByteArray old;
    const Loaded loaded = load(path_, old);
    if (loaded == Loaded::Failed)
        return false;
    Text text = toText(old);
    if (!withValue(text, sectionName, keyName, value))
        return false;
    const QByteArray updated = toBytes(text);
    const ReplaceResult replaced = ReplaceFileContent(path_, updated);
    if (replaced.ok())
        return true;
    // Only a folder that takes no new file leaves writing over the old one; a full disk or a
    // failing write must not touch it.
    const bool folderRefuses = replaced.step == ReplaceStep::Create &&
                               (replaced.error == EACCES || replaced.error == EPERM);
    return folderRefuses && loaded == Loaded::Read && rewriteInPlace(path_, old, updated);
}

QString SettingsFilePathFor(const QString& executablePath)
{
    const qsizetype slash = executablePath.lastIndexOf(u'/');
    const qsizetype dot = executablePath.lastIndexOf(u'.');
    if (dot > slash + 1)
        return executablePath.left(dot) + QStringLiteral(".INI");
    return executablePath + QStringLiteral(".INI");
}

QString SettingsFilePathFor(const QString& executablePath, const QString& configDir,
                            bool writableBeside)
{
    const QString beside = SettingsFilePathFor(executablePath);
    if (writableBeside || configDir.isEmpty())
        return beside;
    const QFileInfo file(beside);
    return QDir(configDir).filePath(file.completeBaseName() + u'/' + file.fileName());
}

bool SettingsFileWritable(const QString& path)
{
    const QFileInfo file(path);
    const auto allowed = [](const QString& p, int mode) {
        return ::access(QFile::encodeName(p).constData(), mode) == 0;
    };
    return allowed(file.absolutePath(), W_OK | X_OK) || (file.isFile() && allowed(path, W_OK));
}

bool SystemProgramFolder(const QString& folder)
{
    const QString path = QFileInfo(folder).canonicalFilePath();
    if (path.isEmpty())
        return false;
    const bool systemTree = path.startsWith(QLatin1String("/usr/")) ||
                            path.startsWith(QLatin1String("/opt/")) ||
                            path == QLatin1String("/usr") || path == QLatin1String("/opt");
    struct stat info {};
    return systemTree && ::stat(QFile::encodeName(path).constData(), &info) == 0 &&
           info.st_uid == 0;
}

bool SettingsFileBesideExecutable(const QString& path)
{
    return !SystemProgramFolder(QFileInfo(path).absolutePath()) && SettingsFileWritable(path);
}

QString SettingsFilePath()
{
    const QString executable = QCoreApplication::applicationFilePath();
    return SettingsFilePathFor(
        executable, QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
        SettingsFileBesideExecutable(SettingsFilePathFor(executable)));
}

} // namespace lumo

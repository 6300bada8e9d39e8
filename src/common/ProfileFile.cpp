#include "ProfileFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <utility>

namespace lumo {

namespace {

// The file is handled as bytes, so that whatever we do not touch stays exactly as it was; only
// names and values are decoded. The characters that give a line its structure ("[", "]", ";",
// "=", blanks, CR, LF) are ASCII and never occur inside a multi-byte UTF-8 sequence.

const QByteArray Bom("\xEF\xBB\xBF");

bool isBlank(char c) { return c == ' ' || c == '\t'; }

QString trimmedBlanks(const QString& s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && (s[b] == u' ' || s[b] == u'\t'))
        ++b;
    while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t'))
        --e;
    return s.mid(b, e - b);
}

struct Line {
    qsizetype begin = 0; // first byte of the line's text
    qsizetype end = 0;   // one past the text: where the line ending starts
    qsizetype next = 0;  // one past the line ending
};

QList<Line> splitLines(const QByteArray& data)
{
    QList<Line> lines;
    qsizetype pos = data.startsWith(Bom) ? Bom.size() : 0;
    while (pos < data.size()) {
        Line line;
        line.begin = pos;
        while (pos < data.size() && data[pos] != '\n' && data[pos] != '\r')
            ++pos;
        line.end = pos;
        if (pos < data.size())
            pos += (data[pos] == '\r' && pos + 1 < data.size() && data[pos + 1] == '\n') ? 2 : 1;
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

QString decode(const QByteArray& data, qsizetype begin, qsizetype end)
{
    // A U+FEFF that starts a name or value is part of it: only the file's own BOM is skipped.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return utf8.decode(QByteArrayView(data.constData() + begin, end - begin));
}

Entry parseLine(const QByteArray& data, const Line& line)
{
    Entry entry;
    qsizetype b = line.begin;
    qsizetype e = line.end;
    while (b < e && isBlank(data[b]))
        ++b;
    while (e > b && isBlank(data[e - 1]))
        --e;
    if (b == e) {
        entry.kind = Kind::Blank;
        return entry;
    }
    const char* text = data.constData();
    if (text[b] == ';') {
        entry.kind = Kind::Comment;
    } else if (text[b] == '[') {
        const qsizetype close = std::find(text + b + 1, text + e, ']') - text;
        entry.kind = Kind::Section;
        entry.name = trimmedBlanks(decode(data, b + 1, close));
    } else if (const qsizetype eq = std::find(text + b, text + e, '=') - text; eq < e) {
        entry.kind = Kind::Key;
        entry.name = trimmedBlanks(decode(data, b, eq));
        entry.valueBegin = eq + 1;
        while (entry.valueBegin < e && isBlank(text[entry.valueBegin]))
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

Location locate(const QByteArray& data, const QString& section, const QString& key)
{
    Location loc;
    loc.lines = splitLines(data);
    if (section.isEmpty() || key.isEmpty())
        return loc;
    for (qsizetype i = 0; i < loc.lines.size(); ++i) {
        Entry entry = parseLine(data, loc.lines[i]);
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

QByteArray lineEnding(const QByteArray& data)
{
    if (data.contains("\r\n") || !data.contains('\n'))
        return QByteArrayLiteral("\r\n");
    return QByteArrayLiteral("\n");
}

QByteArray withValue(const QByteArray& data, const QString& section, const QString& key,
                     const QString& value)
{
    const Location loc = locate(data, section, key);
    QByteArray out = data;
    if (loc.key >= 0) {
        const Line& line = loc.lines[loc.key];
        // The blanks after "=" stay, also those of an empty value, which reading counts as
        // trailing blanks and leaves out of valueBegin.
        qsizetype from = loc.entry.valueBegin;
        while (from < line.end && isBlank(data[from]))
            ++from;
        out.replace(from, line.end - from, value.toUtf8());
        return out;
    }
    const QByteArray eol = lineEnding(data);
    const QByteArray keyLine = key.toUtf8() + '=' + value.toUtf8() + eol;
    if (loc.section >= 0) {
        const Line& last = loc.lines[loc.lastFilled];
        if (last.next == last.end) // the file's last line, without a line ending
            out.insert(last.end, eol + keyLine);
        else
            out.insert(last.next, keyLine);
        return out;
    }
    const bool hasText = data.size() > (data.startsWith(Bom) ? Bom.size() : 0);
    if (hasText && !data.endsWith('\n') && !data.endsWith('\r'))
        out += eol;
    out += '[' + section.toUtf8() + ']' + eol + keyLine;
    return out;
}

bool saveReplacing(const QString& path, const QByteArray& data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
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
    const Location loc = locate(data, trimmedBlanks(section), trimmedBlanks(key));
    if (loc.key < 0)
        return def;
    QString value = decode(data, loc.entry.valueBegin, loc.entry.valueEnd);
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
    const QByteArray updated = withValue(old, sectionName, keyName, value);
    if (saveReplacing(path_, updated))
        return true;
    return loaded == Loaded::Read && rewriteInPlace(path_, old, updated);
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

QString SettingsFilePath()
{
    const QString executable = QCoreApplication::applicationFilePath();
    return SettingsFilePathFor(
        executable, QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
        SettingsFileWritable(SettingsFilePathFor(executable)));
}

} // namespace lumo

/*
 * Reads and edits a settings text in units. splitLines cuts the text into lines with their
 * endings, parseLine sorts each blank-trimmed line into blank, comment, section header, key or
 * other, and locate walks the lines to find the first section of the given name and the first key
 * of the given name inside it, ignoring case. FindValue decodes the key's value. WithValue either
 * splices the new value into the key's line, adds a key line after the section's last filled line,
 * or appends a new section at the end. Only the spliced units change.
 */
#include "common/IniDocument.h"

#include <QList>

#include <algorithm>
#include <utility>

namespace lumo::ini {

namespace {

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

struct Line {
    qsizetype begin = 0; // first unit of the line's text
    qsizetype end = 0;   // one past the text: where the line ending starts
    qsizetype next = 0;  // one past the line ending
};

// A CR, an LF or a CRLF pair ends a line: "a\r\nb" gives [0,1) with next 3 and [3,4) with next 4.
// A last line without an ending has next equal to end, and an empty text gives no lines.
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

// A leading ';' makes a comment. A leading '[' makes a section whose name runs up to the first
// ']', or to the line's end without one. Otherwise the first '=' makes a key. A line with none of
// these is Other, which locate still counts as a filled line of its section.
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
        entry.name = TrimmedBlanks(Decode(text, b + 1, close));
    } else if (const qsizetype eq = std::find(u + b, u + e, u'=') - u; eq < e) {
        entry.kind = Kind::Key;
        entry.name = TrimmedBlanks(Decode(text, b, eq));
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

// Only the first section of that name is searched: the next header after it stops the loop, so a
// key in a later section of the same name is never found. lastFilled starts on the header, so an
// empty section gets its new key right after the header. With an empty section or key name, only
// the lines come back.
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

// New lines copy CRLF when the text has any CRLF or no LF at all (an empty text included), and LF
// otherwise.
QString lineEnding(const QString& units)
{
    if (units.contains(u"\r\n") || !units.contains(u'\n'))
        return QStringLiteral("\r\n");
    return QStringLiteral("\n");
}

bool containsBreakOrNul(const QString& s)
{
    return s.contains(u'\r') || s.contains(u'\n') || s.contains(QChar(u'\0'));
}

} // namespace

QString TrimmedBlanks(const QString& s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// Quotes come off only when the same quote character opens and closes a value of two or more
// units: 'x' gives x, while 'x" stays as it is.
std::optional<QString> FindValue(const Text& text, const QString& section, const QString& key)
{
    const Location loc = locate(text, section, key);
    if (loc.key < 0)
        return std::nullopt;
    QString value = Decode(text, loc.entry.valueBegin, loc.entry.valueEnd);
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value;
}

// A CR, LF or NUL would split the line or cut it short. A ']' in a section name would end the
// header early, and a key holding '=' or starting with '[' or ';' would read back as another key,
// a section or a comment.
bool WritableNames(const QString& section, const QString& key, const QString& value)
{
    if (section.isEmpty() || key.isEmpty())
        return false;
    if (containsBreakOrNul(section) || containsBreakOrNul(key) || containsBreakOrNul(value))
        return false;
    return !section.contains(u']') && !key.contains(u'=') && !key.startsWith(u'[') &&
           !key.startsWith(u';');
}

bool WithValue(Text& text, const QString& section, const QString& key, const QString& value)
{
    const Location loc = locate(text, section, key);
    QString& units = text.units;
    QString newValue;
    // Every Encode runs before the first change to units, so a false result leaves the text as it
    // was.
    if (!Encode(text, value, newValue))
        return false;
    if (loc.key >= 0) {
        const Line& line = loc.lines[loc.key];
        // The blanks after "=" stay, also those of an empty value, which reading counts as
        // trailing blanks and leaves out of valueBegin.
        qsizetype from = loc.entry.valueBegin;
        while (from < line.end && isBlank(units[from]))
            ++from;
        // The old value and any blanks after it are replaced up to the line ending; the ending
        // itself stays.
        units.replace(from, line.end - from, newValue);
        return true;
    }
    const QString eol = lineEnding(units);
    QString keyName;
    if (!Encode(text, key, keyName))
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
    if (!Encode(text, section, sectionName))
        return false;
    // A text that does not end in a line break gets one first, so that the new header starts a
    // line of its own.
    if (!units.isEmpty() && !units.endsWith(u'\n') && !units.endsWith(u'\r'))
        units += eol;
    units += u'[' + sectionName + u']' + eol + keyLine;
    return true;
}

} // namespace lumo::ini

// Fuzzes writing the settings file: a file from the input, one key written. A refused write
// leaves the file as it was; an accepted one changes the key's line (or adds it, and its section
// header when the section is new) and no other line, writes in the file's own encoding, and
// reads back as written.
#include "IniFuzzInput.h"
#include "ProfileFile.h"

using namespace lumo::fuzz;

namespace {

QString trimmedBlanks(QString s)
{
    while (!s.isEmpty() && (s.front() == u' ' || s.front() == u'\t'))
        s.remove(0, 1);
    while (!s.isEmpty() && (s.back() == u' ' || s.back() == u'\t'))
        s.chop(1);
    return s;
}

bool hasBreakOrNul(const QString& s)
{
    return s.contains(u'\r') || s.contains(u'\n') || s.contains(QChar(0));
}

// What the write refuses, by the contract of ProfileFile::writeString.
bool writable(const QString& section, const QString& key, const QString& value)
{
    return !section.isEmpty() && !key.isEmpty() && !hasBreakOrNul(section) && !hasBreakOrNul(key) &&
           !hasBreakOrNul(value) && !section.contains(u']') && !key.contains(u'=') &&
           !key.startsWith(u'[') && !key.startsWith(u';');
}

// What a read gives for a written value: blanks around it and a pair of quotes dropped, cut at
// the longest value.
QString readBack(const QString& value)
{
    QString s = trimmedBlanks(value);
    if (s.size() >= 2 && (s.front() == u'"' || s.front() == u'\'') && s.back() == s.front())
        s = s.mid(1, s.size() - 2);
    if (s.size() > lumo::ProfileFile::MaxValueLength) {
        s.truncate(lumo::ProfileFile::MaxValueLength);
        if (s.back().isHighSurrogate())
            s.chop(1);
    }
    return s;
}

struct Line {
    QString text;
    QString ending;
    bool operator==(const Line& o) const { return text == o.text && ending == o.ending; }
};

QList<Line> linesOf(const QString& units)
{
    QList<Line> lines;
    qsizetype pos = 0;
    while (pos < units.size()) {
        qsizetype end = pos;
        while (end < units.size() && units[end] != u'\r' && units[end] != u'\n')
            ++end;
        qsizetype next = end;
        if (units.mid(end, 2) == u"\r\n")
            next += 2;
        else if (end < units.size())
            next += 1;
        lines.append({units.mid(pos, end - pos), units.mid(end, next - end)});
        pos = next;
    }
    return lines;
}

// The units of text in the file's encoding, which the write must have found it can hold.
QString unitsOrStop(const FileUnits& f, const QString& text)
{
    QString units;
    FUZZ_CHECK(unitsFor(f, text, units));
    return units;
}

// The new file holds the old one's lines in order, unit for unit, except for the key's line:
// either one line with the new value after the old line's "=" and the blanks following it, or
// added lines (the key, after its section header when the section is new). Adding after a last
// line without a line ending gives that line one. New text is in the old file's encoding; the
// byte-order mark and the odd last byte of a UTF-16 file stay.
void checkOnlyKeyLineChanged(const QByteArray& oldData, const QByteArray& newData,
                             const QString& section, const QString& key, const QString& value)
{
    const FileUnits old = unitsOf(oldData);
    const FileUnits now = unitsOf(newData);
    FUZZ_CHECK(old.bom == now.bom && old.tail == now.tail && old.utf16() == now.utf16());
    FUZZ_CHECK(!old.utf16() || old.encoding == now.encoding);
    const QList<Line> before = linesOf(old.units);
    const QList<Line> after = linesOf(now.units);
    qsizetype head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head])
        ++head;
    qsizetype tail = 0;
    while (tail < before.size() - head && tail < after.size() - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    const QList<Line> removed = before.mid(head, before.size() - head - tail);
    QList<Line> added = after.mid(head, after.size() - head - tail);

    if (removed.size() == 1 && added.size() == 1 && removed[0].ending == added[0].ending &&
        removed[0].text.contains(u'=')) {
        const QString& line = removed[0].text;
        qsizetype valueBegin = line.indexOf(u'=') + 1;
        while (valueBegin < line.size() && (line[valueBegin] == u' ' || line[valueBegin] == u'\t'))
            ++valueBegin;
        FUZZ_CHECK(added[0].text == line.left(valueBegin) + unitsOrStop(old, value));
        return;
    }
    if (removed.isEmpty() && added.isEmpty())
        return; // the same value again

    const QString eol = (old.units.contains(u"\r\n") || !old.units.contains(u'\n'))
                            ? QStringLiteral("\r\n")
                            : QStringLiteral("\n");
    if (removed.size() == 1) {
        FUZZ_CHECK(tail == 0 && removed[0].ending.isEmpty() && !added.isEmpty());
        FUZZ_CHECK((added.takeFirst() == Line{removed[0].text, eol}));
    } else {
        FUZZ_CHECK(removed.isEmpty());
    }
    const Line keyLine{unitsOrStop(old, key) + u'=' + unitsOrStop(old, value), eol};
    if (added.size() == 1) {
        FUZZ_CHECK(added[0] == keyLine);
        return;
    }
    const Line header{u'[' + unitsOrStop(old, section) + u']', eol};
    FUZZ_CHECK((added == QList<Line>{header, keyLine}));
}

// Whether the file's encoding can hold the names and the value.
bool encodable(const QByteArray& file, const QString& section, const QString& key,
               const QString& value)
{
    const FileUnits f = unitsOf(file);
    QString units;
    return unitsFor(f, section, units) && unitsFor(f, key, units) && unitsFor(f, value, units);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const IniInput input = consumeIniInput(in);
    const QString path = iniPath();
    putFile(path, input);

    lumo::ProfileFile profile(path);
    const bool written = profile.writeString(input.section, input.key, input.value);
    const QString section = trimmedBlanks(input.section);
    const QString key = trimmedBlanks(input.key);
    const QByteArray before = input.fileExists ? input.file : QByteArray();
    // A name or value the encoding cannot hold is refused when it has to be written; a name
    // that is found in the file need not be.
    if (!writable(section, key, input.value))
        FUZZ_CHECK(!written);
    else if (encodable(before, section, key, input.value))
        FUZZ_CHECK(written);

    const QByteArray after = getFile(path);
    if (!written) {
        FUZZ_CHECK(after == before && after.isNull() == !input.fileExists);
        return 0;
    }
    FUZZ_CHECK(!after.isNull());
    checkOnlyKeyLineChanged(before, after, section, key, input.value);
    // A windows-1251 file whose only bytes that were not UTF-8 stood in the old value is UTF-8
    // afterwards, and names with other bytes above 127 then read otherwise. No other file
    // changes how it reads.
    const FileEncoding was = unitsOf(before).encoding;
    const FileEncoding is = unitsOf(after).encoding;
    FUZZ_CHECK(was == is || (was == FileEncoding::Windows1251 && is == FileEncoding::Utf8));
    if (was == is)
        FUZZ_CHECK(profile.readString(input.section, input.key, QStringLiteral("\x01missing")) ==
                   readBack(input.value));
    return 0;
}

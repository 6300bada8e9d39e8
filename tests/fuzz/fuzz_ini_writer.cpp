// Fuzzes writing the settings file: a file from the input, one key written. A refused write
// leaves the file as it was; an accepted one changes the key's line (or adds it, and its section
// header when the section is new) and no other line, and reads back as written.
#include "IniFuzzInput.h"
#include "ProfileFile.h"

using namespace lumo::fuzz;

namespace {

const QByteArray Bom("\xEF\xBB\xBF");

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
    QByteArray text;
    QByteArray ending;
    bool operator==(const Line& o) const { return text == o.text && ending == o.ending; }
};

QList<Line> linesOf(const QByteArray& data)
{
    QList<Line> lines;
    qsizetype pos = 0;
    while (pos < data.size()) {
        qsizetype end = pos;
        while (end < data.size() && data[end] != '\r' && data[end] != '\n')
            ++end;
        qsizetype next = end;
        if (data.mid(end, 2) == "\r\n")
            next += 2;
        else if (end < data.size())
            next += 1;
        lines.append({data.mid(pos, end - pos), data.mid(end, next - end)});
        pos = next;
    }
    return lines;
}

// The new file holds the old one's lines in order, byte for byte, except for the key's line:
// either one line with the new value after the old line's "=" and the blanks following it, or
// added lines (the key, after its section header when the section is new). Adding after a last
// line without a line ending gives that line one.
void checkOnlyKeyLineChanged(QByteArray oldData, QByteArray newData, const QString& section,
                             const QString& key, const QString& value)
{
    FUZZ_CHECK(oldData.startsWith(Bom) == newData.startsWith(Bom));
    if (oldData.startsWith(Bom)) {
        oldData.remove(0, Bom.size());
        newData.remove(0, Bom.size());
    }
    const QList<Line> before = linesOf(oldData);
    const QList<Line> after = linesOf(newData);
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
        removed[0].text.contains('=')) {
        const QByteArray& old = removed[0].text;
        qsizetype valueBegin = old.indexOf('=') + 1;
        while (valueBegin < old.size() && (old[valueBegin] == ' ' || old[valueBegin] == '\t'))
            ++valueBegin;
        FUZZ_CHECK(added[0].text == old.left(valueBegin) + value.toUtf8());
        return;
    }
    if (removed.isEmpty() && added.isEmpty())
        return; // the same value again

    const QByteArray eol = (oldData.contains("\r\n") || !oldData.contains('\n')) ? "\r\n" : "\n";
    if (removed.size() == 1) {
        FUZZ_CHECK(tail == 0 && removed[0].ending.isEmpty() && !added.isEmpty());
        FUZZ_CHECK((added.takeFirst() == Line{removed[0].text, eol}));
    } else {
        FUZZ_CHECK(removed.isEmpty());
    }
    const Line keyLine{key.toUtf8() + '=' + value.toUtf8(), eol};
    const Line header{'[' + section.toUtf8() + ']', eol};
    FUZZ_CHECK((added == QList<Line>{keyLine} || added == QList<Line>{header, keyLine}));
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
    FUZZ_CHECK(written == writable(section, key, input.value));

    const QByteArray before = input.fileExists ? input.file : QByteArray();
    const QByteArray after = getFile(path);
    if (!written) {
        FUZZ_CHECK(after == before && after.isNull() == !input.fileExists);
        return 0;
    }
    FUZZ_CHECK(!after.isNull());
    checkOnlyKeyLineChanged(before, after, section, key, input.value);
    FUZZ_CHECK(profile.readString(input.section, input.key, QStringLiteral("\x01missing")) ==
               readBack(input.value));
    return 0;
}

// Fuzzes reading the settings file: a file from the input, one section and key looked up as text
// and as a number. A file in UTF-16 or windows-1251 reads as the same text in UTF-8 does.
#include "IniFuzzInput.h"
#include "ProfileFile.h"

#include <QRegularExpression>

using namespace lumo::fuzz;

namespace {

// The number a value stands for under the integer rules of ProfileFile.h, when it is one.
bool numberOf(const QString& text, qint64& number)
{
    static const QRegularExpression form(
        QStringLiteral("^(?:([+-]?[0-9]+)|(?:\\$|0[xX])([0-9A-Fa-f]+))$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return false;
    const bool decimal = m.capturedLength(1) > 0;
    QString digits = decimal ? m.captured(1) : m.captured(2);
    const bool negative = digits.startsWith(u'-');
    if (decimal && (negative || digits.startsWith(u'+')))
        digits.remove(0, 1);
    digits.remove(QRegularExpression(QStringLiteral("^0+(?=.)")));
    if (digits.size() > 12)
        return false;
    number = digits.toLongLong(nullptr, decimal ? 10 : 16);
    if (negative)
        number = -number;
    return number >= INT_MIN && number <= INT_MAX;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const IniInput input = consumeIniInput(in);
    const QString path = iniPath();
    putFile(path, input);

    lumo::ProfileFile profile(path);
    const QString missing = QStringLiteral("\x01missing");
    const QString value = profile.readString(input.section, input.key, missing);
    FUZZ_CHECK(!value.contains(u'\r') && !value.contains(u'\n'));
    FUZZ_CHECK(value.size() <= lumo::ProfileFile::MaxValueLength);
    FUZZ_CHECK(profile.readString(input.section, input.key, QString()) ==
               (value == missing ? QString() : value));
    // The cut at the longest value never splits a pair. (A UTF-16 file may hold a lone half.)
    const FileUnits f = unitsOf(input.file);
    FUZZ_CHECK(f.utf16() || value.isEmpty() || !value.back().isHighSurrogate());

    const QString text = textOf(f, f.units);
    const QByteArray utf8 = "\xEF\xBB\xBF" + text.toUtf8();
    if (input.fileExists && f.encoding != FileEncoding::Utf8 &&
        textOf(unitsOf(utf8), unitsOf(utf8).units) == text) { // UTF-8 has no lone surrogates
        const QString path = iniPath("utf8.ini");
        putFile(path, {utf8});
        FUZZ_CHECK(lumo::ProfileFile(path).readString(input.section, input.key, missing) == value);
    }

    qint64 number = 0;
    const bool isNumber = value != missing && numberOf(value, number);
    const int first = profile.readInteger(input.section, input.key, 17);
    const int second = profile.readInteger(input.section, input.key, -17);
    if (isNumber)
        FUZZ_CHECK(first == number && second == number);
    else
        FUZZ_CHECK(first == 17 && second == -17);
    return 0;
}

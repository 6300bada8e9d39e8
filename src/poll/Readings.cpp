#include "poll/Readings.h"

namespace lumo {

namespace {

// A typed position can be any number; no reading has more places than this.
constexpr int MaxDecimalPlaces = 32;

} // namespace

QString InputReadingText(int32_t raw, int places, QChar separator)
{
    QString text = InsertDecimalPoint(QString::number(static_cast<int16_t>(raw & 0xFFFF)), places);
    if (separator != QLatin1Char(','))
        text.replace(QLatin1Char(','), separator);
    return text;
}

int PointShown(int32_t registerValue) { return static_cast<int16_t>(registerValue & 0xFFFF) / 10; }

QString PointText(int32_t registerValue) { return QString::number(PointShown(registerValue)); }

QString PointPositionText(int32_t registerValue) { return QString::number(registerValue & 0xFFFF); }

int DecimalPlacesFromText(const QString& pointPositionText)
{
    bool ok = false;
    const int places = pointPositionText.trimmed().toInt(&ok);
    return ok && places > 0 ? places : 0;
}

QString InsertDecimalPoint(const QString& text, int places)
{
    // Blanks and control characters go from both ends.
    int from = 0;
    int to = text.size();
    while (from < to && text.at(from).unicode() <= ' ')
        ++from;
    while (to > from && text.at(to - 1).unicode() <= ' ')
        --to;
    QString digits = text.mid(from, to - from);
    if (places <= 0)
        return digits;
    // A typed position can be any number; no reading has more places than this.
    places = qMin(places, MaxDecimalPlaces);
    // The sign stays in front of the padded digits: -5 with two places reads -0,05.
    QString sign;
    if (digits.startsWith(QLatin1Char('-'))) {
        sign = QStringLiteral("-");
        digits.remove(0, 1);
    }
    if (places >= digits.size())
        digits.prepend(QString(places - digits.size() + 1, QLatin1Char('0')));
    digits.insert(digits.size() - places, QLatin1Char(','));
    return sign + digits;
}

namespace {

// n / 4096 in decimals, as QString::number(n / 4096.0, 'g', 15) writes it before the current is cut
// at four decimals, made from whole numbers: n / 4096 is n * 5^12 / 10^12 exactly, so its
// decimals are the last twelve digits of that product, trailing zeros dropped. The library rounds
// at the 15th significant digit, which is the 9th decimal or further for any current a 32-bit
// code gives (below 524292 mA); no 4096th has a run of nines long enough there for that rounding
// to reach the fourth decimal, and every 4096th but zero has a digit other than zero among the
// first four, so the cut text is the same (the unit test compares every 4096th at every count of
// whole digits). The library's bignum path costs some ten thousand instructions a call, and this
// runs for every output reading.
QString DecimalText(int64_t n)
{
    constexpr uint64_t Scale = 1000000000000ULL; // 10^12
    const bool negative = n < 0;
    const uint64_t m = static_cast<uint64_t>(negative ? -n : n) * 244140625ULL; // < 2^60
    char text[40];
    char* end = text + sizeof text;
    char* p = end;
    uint64_t fraction = m % Scale;
    if (fraction != 0) {
        int places = 12;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --places;
        }
        while (places-- > 0) {
            *--p = char('0' + fraction % 10);
            fraction /= 10;
        }
        *--p = '.';
    }
    uint64_t whole = m / Scale;
    do {
        *--p = char('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    if (negative)
        *--p = '-';
    return QString::fromLatin1(p, end - p);
}

} // namespace

QString FormatOutputCurrent(int32_t v, QChar decimalSeparator)
{
    // 4 + v * 16 / 65536 mA is (16384 + v) / 4096 mA. General format: shortest text of up to 15
    // significant digits, no exponent in this range.
    QString text = DecimalText(int64_t{16384} + v);
    if (decimalSeparator != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), decimalSeparator);
    // At most four decimals, truncated, whatever the separator.
    const int separator = text.indexOf(decimalSeparator);
    if (separator >= 0)
        text.truncate(separator + 1 + 4);
    return text;
}

} // namespace lumo

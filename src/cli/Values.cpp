/*
 * Parses and formats the values that set and configuration files carry. PointText reads a
 * calibration point as the window's apply does, and falls back to a plain number parse so that a
 * number too large for the window's reader is flagged as out of range rather than as not a number.
 * The tenths functions read, store and show points in the device's tenths. ModeText and FindMode
 * convert between a mode index and the device's list of mode names.
 */
#include "cli/Values.h"

#include "commands/Commands.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace lumo::cli {

namespace {

// A number as the window's apply reads it (a comma or a point, no group separators); also one the
// apply refuses for its size (its "not a number" stands for 99999 too).
bool IsNumber(const QString& text, double& value)
{
    // Commas become points before the parse in the C locale, so "12,5" and "12.5" both read 12.5
    // in any system locale.
    QLocale locale = QLocale::c();
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    value =
        locale.toDouble(QString(text.trimmed()).replace(QLatin1Char(','), QLatin1Char('.')), &ok);
    return ok && std::isfinite(value);
}

} // namespace

std::optional<QString> PointText(const QString& text, int& value)
{
    double n = PointFromText(text);
    // BadPoint may also stand for a number too large for the window's reader. Parsing again tells
    // that apart from text that is no number, and the fraction is dropped: "99999.7" becomes
    // 99999.
    if (n == BadPoint) {
        if (!IsNumber(text, n))
            return std::nullopt;
        n = std::trunc(n);
    }
    if (n < MinPoint || n > MaxPoint) {
        // An out-of-range number is clamped to one past the nearer limit, so that 1e12 gives 3277
        // with no overflowing cast, and the caller can still see it is out of range.
        value = n < 0 ? MinPoint - 1 : MaxPoint + 1;
        return text;
    }
    value = static_cast<int>(n);
    return text;
}


// Reinterprets the low 16 bits as signed: 0xFFFB gives -5, and 2505 stays 2505.
int PointTenths(int32_t registerValue) { return static_cast<int16_t>(registerValue & 0xFFFF); }

std::optional<int> PointTenthsFromText(const QString& text, bool& inRange)
{
    // An optional sign, digits, and optionally a separator followed by at most one digit. "250."
    // reads as 2500 tenths, and "250.55" is refused.
    static const QRegularExpression number(QStringLiteral(R"(^([-+]?)(\d+)(?:[.,](\d?))?$)"));
    const QString t = text.trimmed();
    const QRegularExpressionMatch m = number.match(t);
    // Only the system's separator or "." stands for the decimal point.
    if (!m.hasMatch() || (t.contains(QLatin1Char(',')) && QLocale().decimalPoint() != ","))
        return std::nullopt;
    inRange = false;
    const QString whole = m.captured(2);
    // More than six digits is answered with a value below the range, with inRange left false,
    // before toInt and the multiplication by ten see it. "1234567" gives -32769.
    if (whole.size() > 6)
        return MinPointTenths - 1;
    // "-0.5" gives 0*10+5 = 5, which is then negated to -5; "250.5" gives 2505.
    int tenths = whole.toInt() * 10 + (m.captured(3).isEmpty() ? 0 : m.captured(3).toInt());
    if (m.captured(1) == QLatin1String("-"))
        tenths = -tenths;
    inRange = tenths >= MinPointTenths && tenths <= MaxPointTenths;
    return tenths;
}

QString PointTenthsText(int tenths)
{
    const QString sign = tenths < 0 ? QStringLiteral("-") : QString();
    const int a = std::abs(tenths);
    // The sign is added separately because -5 / 10 is 0 and would lose it: -5 gives "-0.5", 2500
    // gives "250" and 2505 gives "250.5".
    return a % 10 ? QStringLiteral("%1%2.%3").arg(sign).arg(a / 10).arg(a % 10)
                  : QStringLiteral("%1%2").arg(sign).arg(a / 10);
}

QString PointTenthsShown(int tenths)
{
    return PointTenthsText(tenths).replace(QLatin1Char('.'), QLocale().decimalPoint());
}

QString ModeText(const QStringList& modes, int index)
{
    if (index < 0)
        return QStringLiteral("—");
    if (index < modes.size())
        return QStringLiteral("%1 (%2)").arg(index).arg(modes.at(index));
    return QString::number(index);
}

int FindMode(const QStringList& modes, const QString& text)
{
    const QString t = text.trimmed();
    bool isIndex = false;
    // A number within the list wins. "7" against three modes is instead looked up as a name.
    const int index = t.toInt(&isIndex, 10);
    if (isIndex && index >= 0 && index < modes.size())
        return index;
    // Blank text is never looked up as a name.
    if (t.isEmpty())
        return -1;
    // The name as given, then without the blanks around it, then in any case.
    for (const QString& name : {text, t}) {
        const int exact = modes.indexOf(name);
        if (exact >= 0)
            return exact;
    }
    // The last pass compares each trimmed list name with the trimmed text, ignoring case.
    for (int i = 0; i < modes.size(); ++i)
        if (modes.at(i).trimmed().compare(t, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace lumo::cli

#include "cli/Values.h"

#include "commands/Commands.h"

#include <QLocale>

namespace lumo::cli {

std::optional<QString> PointText(const QString& text, int& value)
{
    QStringList candidates{text};
    const QString separator = QLocale().decimalPoint();
    if (separator != QLatin1String(".") && text.contains(QLatin1Char('.')))
        candidates << QString(text).replace(QLatin1Char('.'), separator);
    for (const QString& candidate : candidates) {
        const double n = PointFromText(candidate);
        if (n == BadPoint)
            continue;
        if (n < MinPoint || n > MaxPoint) {
            value = n < 0 ? MinPoint - 1 : MaxPoint + 1;
            return candidate;
        }
        value = static_cast<int>(n);
        return candidate;
    }
    return std::nullopt;
}

int PointShown(int32_t registerValue) { return static_cast<int16_t>(registerValue & 0xFFFF) / 10; }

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
    const int index = t.toInt(&isIndex, 10);
    if (isIndex)
        return index >= 0 && index < modes.size() ? index : -1;
    const int exact = modes.indexOf(t);
    if (exact >= 0)
        return exact;
    for (int i = 0; i < modes.size(); ++i)
        if (!t.isEmpty() && modes.at(i).compare(t, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace lumo::cli

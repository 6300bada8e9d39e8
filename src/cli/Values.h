#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace lumo::cli {

// Calibration points whose tenfold fits the register's signed 16 bits. The window writes the low
// 16 bits of any other number, which the device then reads as another point; the command line
// refuses them.
constexpr int MinPoint = -3276;
constexpr int MaxPoint = 3276;

// A calibration point typed on the command line or in a configuration file, read as the window's
// apply reads it (a comma or a point for the decimal separator, in any locale). Returns the text
// to hand to the apply command, with the whole number it gives in `value`; nothing when the text
// is not a number.
std::optional<QString> PointText(const QString& text, int& value);

// A calibration point in a configuration file, in the tenths the device keeps: a number with "."
// or the system's decimal separator and at most one decimal ("250", "250.5", "-0.5"). Files
// written before tenths were kept hold whole numbers and read the same. Nothing when the text is
// not such a number; `inRange` false when it does not fit the register.
std::optional<int> PointTenthsFromText(const QString& text, bool& inRange);
// Tenths as a configuration file stores them: "250", "250.5", "-0.5" (always with ".").
QString PointTenthsText(int tenths);
// Tenths as a person reads them: the system's decimal separator, no fraction when it is zero.
QString PointTenthsShown(int tenths);
// A point register's signed value in tenths.
int PointTenths(int32_t registerValue);

// The most and least tenths a point register holds (signed 16 bits).
constexpr int MinPointTenths = -32768;
constexpr int MaxPointTenths = 32767;

// A mode as "index (name)", the index alone when the list has no such item, "—" for none.
QString ModeText(const QStringList& modes, int index);

// The index of a mode given as its index or its name, in the device's list; -1 when neither.
// Every item is a name as the device holds it (blanks inside or around it, or empty): a name is
// matched whole, never split.
int FindMode(const QStringList& modes, const QString& text);

} // namespace lumo::cli

#pragma once

#include <QChar>
#include <QString>

#include <cstdint>

namespace lumo {

// The two calibration points: the input that gives 4 mA at the output, and the one that gives
// 20 mA.
enum class CalibrationPoint : uint8_t { At4mA, At20mA };

// What the device's registers read as, in the main window, on lumo-cli's output and in a
// recording: the one place that turns register values into text. A value is the poll slot's (the
// register's 16 bits, or more for the output code), as the reply handler stores it.

// The input reading: the register's signed 16 bits with `places` decimals (InsertDecimalPoint),
// `separator` for the decimal separator.
QString InputReadingText(int32_t raw, int places, QChar separator);

// The decimal places the input reading is shown with, from the decimal point's text as shown:
// its number, 0 when it is empty, not a whole number or below 1.
int DecimalPlacesFromText(const QString& pointPositionText);

// Places a "," so that `places` characters follow it, padding with zeros so that one digit stands
// before it. A leading "-" stays in front: "-5" with 2 places gives "-0,05".
QString InsertDecimalPoint(const QString& text, int places);

// The output current for DAC code v, 4 + v * 16 / 65536 mA, in general format with the given
// decimal separator, cut after four decimals (not rounded).
QString FormatOutputCurrent(int32_t v, QChar decimalSeparator);

// The point a register value stands for, as the window shows it: signed, divided by 10, the
// fraction dropped.
int PointShown(int32_t registerValue);
QString PointText(int32_t registerValue);

// The decimal point's position as shown: the register's 16 bits.
QString PointPositionText(int32_t registerValue);

} // namespace lumo

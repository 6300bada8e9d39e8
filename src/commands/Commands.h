#pragma once

#include "poll/Readings.h"

#include <QString>

namespace lumo {

struct Context;

// What the operator can ask of the device, from the window or from lumo-cli. A command queues its
// write in slot 0 for the port it was given on (the open one, or while closed the one
// "Подключиться" would open); the poll cycle sends it at slot 0's next turn.

// The operator holds a point's field (typing in it, or about to press its apply button): the
// device's reading of the point no longer overwrites it. Released, the field follows the device
// again.
void HoldPointField(Context& c, CalibrationPoint point);
void ReleasePointField(Context& c, CalibrationPoint point);
// A point's field changed: the operator's edit holds it; a value the device put there does not.
void PointFieldEdited(Context& c, CalibrationPoint point);

// Writes a calibration point as typed: ten times the number, in the register's 16 bits. Text that
// is not a number is refused on the point's field (View::showProblem) and the field stays the
// operator's; an accepted one clears the refusal and gives the field back to the device. True when
// the write was queued.
bool ApplyPoint(Context& c, CalibrationPoint point, const QString& typed);

// The calibration point a text gives, as ApplyPoint reads it: a number in the regional format cut
// to its integer part; BadPoint for text that is not a number. A comma and a point both stand for
// the decimal separator.
constexpr double BadPoint = 99999;
double PointFromText(const QString& text);

// Selects input mode `index` of the device's list; nothing for no selection (-1).
void SetInputMode(Context& c, int index);

// Sets the decimal point's position: only 0 to 9 are written.
void SetPointPosition(Context& c, int position);
// The decimal-point position a text gives: a whole number; BadPointPosition for text that is not
// one.
constexpr int BadPointPosition = 99;
int PointPositionFromText(const QString& text);
// The decimal point's field changed: the operator's edit is written (SetPointPosition); a value
// the device put there is not.
void PointPositionEdited(Context& c);

// The factory reset: both point fields follow the device again, the reset write is queued and
// waited for until it has been served, then the device is connected again when the indicator is
// green (not when the write was dropped because the link was made to another port). Refused while
// a connect or a device search runs.
void ResetDevice(Context& c);

} // namespace lumo

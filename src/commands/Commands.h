#pragma once

#include <QString>

namespace lumo {

struct Context;

// Output range calibration: the editing flags and the two apply commands.
void DACminEditEnter(Context& c);
void DACminEditChange(Context& c);
void DACminEditExit(Context& c);
void Button3Enter(Context& c);
// Leaving an apply button without pressing it gives the field back to the device, as leaving the
// field does.
void Button3Exit(Context& c);
void Button3Click(Context& c);
void DACmaxEditEnter(Context& c);
void DACmaxEditChange(Context& c);
void DACmaxEditExit(Context& c);
void Button4Enter(Context& c);
void Button4Exit(Context& c);
void Button4Click(Context& c);

// The calibration point a text gives, as the apply command reads it: a number in the regional
// format cut to its integer part; BadPoint for text that is not a number. The apply refuses
// BadPoint and writes ten times anything else, in the register's 16 bits.
constexpr double BadPoint = 99999;
double PointFromText(const QString& text);

// The decimal-point position a text gives, as the decimal-point command reads it: a whole
// number; BadPointPosition for text that is not one. The command writes only 0 to 9.
constexpr int BadPointPosition = 99;
int PointPositionFromText(const QString& text);

// Input mode, decimal point and reset.
void InputModeCBSelect(Context& c, int index);
void PointPosEditChange(Context& c);
// The reset gives both point fields back to the device, waits until its write has been served,
// then reconnects when the indicator is green (not when the write was dropped because the link
// was made to another port). Refused while a connect or a device search runs.
void sBitBtn2Click(Context& c);

} // namespace lumo

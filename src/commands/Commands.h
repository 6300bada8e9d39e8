#pragma once

#include <QString>

namespace lumo {

struct Context;

// Output range calibration: the editing flags and the two apply commands.
void DACminEditEnter(Context& c);
void DACminEditChange(Context& c);
void DACminEditExit(Context& c);
void Button3Enter(Context& c);
void Button3Click(Context& c);
void DACmaxEditEnter(Context& c);
void DACmaxEditChange(Context& c);
void DACmaxEditExit(Context& c);
void Button4Enter(Context& c);
void Button4Click(Context& c);

// Input mode, decimal point and reset.
void InputModeCBSelect(Context& c, int index);
void PointPosEditChange(Context& c);
// The reset waits until its write has been served, then reconnects when the indicator is green.
// Refused while a connect or a device search runs.
void sBitBtn2Click(Context& c);

} // namespace lumo

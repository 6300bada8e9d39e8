#pragma once

#include "commands/Commands.h"
#include "poll/Context.h"
#include "poll/View.h"

namespace lumo::test {

// The main window's handlers as the window runs them, on a context whose view is a fake: each a
// call into the commands, with the field's text as the view holds it.
inline void DACminEditEnter(Context& c) { HoldPointField(c, CalibrationPoint::At4mA); }
inline void DACminEditChange(Context& c) { PointFieldEdited(c, CalibrationPoint::At4mA); }
inline void DACminEditExit(Context& c) { ReleasePointField(c, CalibrationPoint::At4mA); }
inline void Button3Enter(Context& c) { HoldPointField(c, CalibrationPoint::At4mA); }
inline void Button3Exit(Context& c) { ReleasePointField(c, CalibrationPoint::At4mA); }
inline void Button3Click(Context& c)
{
    ApplyPoint(c, CalibrationPoint::At4mA, c.view.text(Control::DACminEdit));
}
inline void DACmaxEditEnter(Context& c) { HoldPointField(c, CalibrationPoint::At20mA); }
inline void DACmaxEditChange(Context& c) { PointFieldEdited(c, CalibrationPoint::At20mA); }
inline void DACmaxEditExit(Context& c) { ReleasePointField(c, CalibrationPoint::At20mA); }
inline void Button4Enter(Context& c) { HoldPointField(c, CalibrationPoint::At20mA); }
inline void Button4Exit(Context& c) { ReleasePointField(c, CalibrationPoint::At20mA); }
inline void Button4Click(Context& c)
{
    ApplyPoint(c, CalibrationPoint::At20mA, c.view.text(Control::DACmaxEdit));
}
inline void InputModeCBSelect(Context& c, int index) { SetInputMode(c, index); }
inline void PointPosEditChange(Context& c) { PointPositionEdited(c); }
inline void sBitBtn2Click(Context& c) { ResetDevice(c); }

} // namespace lumo::test

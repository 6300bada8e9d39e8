#include "commands/Commands.h"

#include "poll/Context.h"
#include "poll/PollState.h"

namespace lumo {

void DACminEditEnter(Context& c) { c.st.DACminEditing = true; }
void DACminEditChange(Context& c) { c.st.DACminEditing = true; }
void DACminEditExit(Context& c) { c.st.DACminEditing = false; }
void Button3Enter(Context& c) { c.st.DACminEditing = true; }
void Button3Click(Context&) {}
void DACmaxEditEnter(Context& c) { c.st.DACmaxEditing = true; }
void DACmaxEditChange(Context& c) { c.st.DACmaxEditing = true; }
void DACmaxEditExit(Context& c) { c.st.DACmaxEditing = false; }
void Button4Enter(Context& c) { c.st.DACmaxEditing = true; }
void Button4Click(Context&) {}
void InputModeCBSelect(Context&, int) {}
void PointPosEditChange(Context&) {}
void sBitBtn2Click(Context&) {}

} // namespace lumo

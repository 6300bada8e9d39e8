#pragma once

namespace lumo {

struct Context;

// ConnectBtn: connects (open, identify, read the mode names and the mode, start polling) when the
// port is closed, disconnects when it is open.
void ConnectBtnClick(Context& c);

} // namespace lumo

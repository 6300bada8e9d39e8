#pragma once

namespace lumo {

struct Context;

// ConnectBtn: connects (open, identify, read the mode names and the mode, start polling) when the
// port is closed, disconnects when it is open.
// Ignored while a connect or a device search is running.
void ConnectBtnClick(Context& c);

// The connect command itself, for the device search that runs it from inside its own run.
void ConnectCommand(Context& c);

} // namespace lumo

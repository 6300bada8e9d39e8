#pragma once

namespace lumo {

struct Context;

// ConnectBtn: connects (open, identify, read the mode names and the mode, start polling) when the
// port is closed, disconnects when it is open.
// Marks a connect or a device search as running (PollState::LinkBusy) for its scope, also when
// it ends with an error.
struct LinkBusyGuard {
    bool& flag;
    explicit LinkBusyGuard(bool& f) : flag(f) { flag = true; }
    ~LinkBusyGuard() { flag = false; }
    LinkBusyGuard(const LinkBusyGuard&) = delete;
    LinkBusyGuard& operator=(const LinkBusyGuard&) = delete;
};

// Ignored while a connect or a device search is running.
void ConnectBtnClick(Context& c);

// The connect command itself, for the device search that runs it from inside its own run.
void ConnectCommand(Context& c);

} // namespace lumo

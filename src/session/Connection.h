#pragma once

#include <QString>

#include <cstdint>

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

// Ignored while a connect or a device search is running. Returns the kind a connect identified on
// the line: "LUMO4-20", another kind's name (the port is then closed again), or empty text when
// nothing answered, the port did not open, or the command disconnected. A "LUMO4-20" whose line
// was lost before the connect ended leaves the port closed as well.
QString ConnectBtnClick(Context& c);

// The connect command itself, for the device search that runs it from inside its own run.
QString ConnectCommand(Context& c);

// What the operator is told of a command given for `forPort` and dropped unsent because the link
// was made to `port`.
QString DroppedCommandText(uint16_t reg, uint16_t value, const QString& forPort,
                           const QString& port);

} // namespace lumo

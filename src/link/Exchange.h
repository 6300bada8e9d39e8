#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

namespace lumo {

struct Context;

// The device kinds, probed in this order. A kind matches when every register of its list is
// answered in time.
struct DeviceKind {
    const char* name;
    const char* probeRegisters; // comma-separated hexadecimal register numbers
};
extern const std::array<DeviceKind, 9> DeviceKinds;
constexpr const char* ExpectedKind = "LUMO4-20";

// DetectTimer's tick: the reply wait has timed out.
void DetectTimerTimer(Context& c);

// Blocking exchange steps, shared with the device search. PreWait lets an outstanding poll request
// finish (at most until DetectTimer's first tick). ReplyWait waits, handling events, until the
// reply handler clears AwaitingReply or DetectTimer times out; it returns true when answered.
void PreWait(Context& c);
bool ReplyWait(Context& c);

// The kind name of the first kind whose probe registers are all answered, or empty text.
QString IdentifyDevice(Context& c, uint32_t slot);
// The input-mode names, one item per name the device holds (empty names and names with blanks or
// commas included), so that an item's index is the device's index of that mode. Empty when the list
// could not be read whole.
QStringList ReadInputModeNames(Context& c, uint32_t slot);
// The current input mode (0 to 65534), or -1.
int ReadInputMode(Context& c, uint32_t slot);

} // namespace lumo

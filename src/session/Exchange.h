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

// Makes the line quiet: waits, handling events, until nothing has been received for one reply
// wait (DetectTimer's interval) and the last request is four reply waits old, at most eight reply
// waits on a line that never stops talking; then purges the port and the framer. Afterwards a
// reply to an earlier request, unless later than four reply waits, cannot answer the next.
// quietMs > 0 asks for that long a quiet period instead of one reply wait.
void QuietLine(Context& c, int quietMs = 0);

// One read request of an exchange: purge, frame on LF, send to the slot's address, wait. True when
// answered in time. An answer that may be a late reply to an earlier request (the line was
// unsettled) does not count: the request is asked again on a quiet line, and that answer counts.
bool ExchangeRequest(Context& c, uint16_t reg, uint16_t count);

// The kind name of the first kind whose probe registers are all answered, or empty text.
QString IdentifyDevice(Context& c, uint32_t slot);
// The input-mode names, one item per name the device holds (empty names and names with blanks or
// commas included), so that an item's index is the device's index of that mode. Empty when the list
// could not be read whole.
QStringList ReadInputModeNames(Context& c, uint32_t slot);
// The current input mode (0 to 65534), or -1.
int ReadInputMode(Context& c, uint32_t slot);

} // namespace lumo

#pragma once

namespace lumo {

struct Context;
struct PollState;
class ComPort;

// One tick of Timer1: the send step, the countdown step and the idle step, in this order. At most
// one request goes out per tick; every duration of the cycle is counted in these ticks.
void Timer1Timer(Context& c);

// How many of the coming ticks will only count idle ticks, if nothing else happens meanwhile:
// between poll cycles every tick before the one that starts the next cycle. 0 in any other state
// (a request to send, a reply awaited). Timer1 sleeps through these ticks.
int QuietTicksAhead(const PollState& st);

// The length of Timer1's tick, in which every duration of the poll cycle is counted.
constexpr int TickMs = 10;

// The line is lost or closed: the poll cycle stops (Timer1 off, no request awaited, the indicator
// red). Nothing is sent into a closed port; a queued write waits for the next connect.
void StopPolling(Context& c);
// The line has been quiet: purges the port's queues and the framer's partial packet, and the line
// is settled again (RequestOnLine::settled).
void SettleLine(Context& c);

// Purges the port's input and output queues when it is connected. Errors of the port pass through.
void PurgeIfConnected(ComPort& port);

} // namespace lumo

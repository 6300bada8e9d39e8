#pragma once

namespace lumo {

struct Context;
class ComPort;

// One tick of Timer1: the send step, the countdown step and the idle step, in this order. At most
// one request goes out per tick; every duration of the cycle is counted in these ticks.
void Timer1Timer(Context& c);

// Purges the port's input and output queues when it is connected. Errors of the port pass through.
void PurgeIfConnected(ComPort& port);

} // namespace lumo

#pragma once

namespace lumo {

struct Context;

// Connects the parts of a context as the program runs them: received chunks to the packet framer,
// packets to the reply handler, Timer1 to the poll cycle (sleeping through the idle ticks between
// cycles) and DetectTimer to the reply-wait time-out. The connections live as long as the port
// and the timers.
void ConnectCore(Context& c);

} // namespace lumo

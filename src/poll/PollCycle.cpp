#include "poll/PollCycle.h"

#include "link/ComPort.h"
#include "poll/Context.h"

namespace lumo {

void PurgeIfConnected(ComPort& port)
{
    if (port.connected())
        port.clearBuffer(true, true);
}

void Timer1Timer(Context&) {}

} // namespace lumo

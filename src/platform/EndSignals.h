#pragma once

#include <functional>

namespace lumo::platform {

// Turns the signals that ask a program to end (an interrupt from the terminal, a termination
// request, a closed terminal or a dropped remote session) into a call of onEnd on the event loop,
// so that the program ends as on its own exit: waits end, the port is closed (and its lock file
// removed), files are left complete instead of cut in the middle of a write. A later call replaces
// the function; an empty one lets the signals go by unheeded (the process is ending). A signal the
// process was started to ignore stays ignored.
void CatchEndSignals(std::function<void()> onEnd);

} // namespace lumo::platform

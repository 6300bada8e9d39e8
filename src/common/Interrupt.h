#pragma once

#include <functional>

namespace lumo {

// Turns SIGINT, SIGTERM and SIGHUP (a closed terminal, a dropped remote session) into a call of
// onInterrupt on the event loop, so that the program ends as on its own exit: waits end, the
// port is closed (and its lock file removed), files are left complete instead of cut in the
// middle of a write. A later call
// replaces the function; an empty one lets the signals go by unheeded (the process is ending).
void CatchInterrupt(std::function<void()> onInterrupt);

} // namespace lumo

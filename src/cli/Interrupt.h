#pragma once

#include <functional>

namespace lumo::cli {

// Turns SIGINT and SIGTERM into a call of onInterrupt on the event loop, so that a command ends
// its waits and leaves its files complete instead of dying in the middle of a write. A later call
// replaces the function; an empty one lets the signals go by unheeded (the process is ending).
void CatchInterrupt(std::function<void()> onInterrupt);

} // namespace lumo::cli

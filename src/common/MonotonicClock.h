#pragma once

#include <QtGlobal>

namespace lumo {

// The one clock of every deadline, wait and interval the program measures, in milliseconds from
// an arbitrary start (the system's monotonic clock, QElapsedTimer's): it never steps when the
// wall clock is set. Time stamps a person reads (the chart's axis, the traffic text, the
// recording's date column) stay on the wall clock.
qint64 MonotonicNowMs();

} // namespace lumo

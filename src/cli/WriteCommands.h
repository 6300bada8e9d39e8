#pragma once

namespace lumo::cli {

struct Options;

// set: one setting written as the window's command writes it, echoed and read back.
// reset: the device's settings reset, then the device identified again.
int Set(const Options& options);
int Reset(const Options& options);

} // namespace lumo::cli

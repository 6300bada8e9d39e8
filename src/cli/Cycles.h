#pragma once

namespace lumo::cli {

struct Options;

// read: one complete poll cycle. watch: poll cycles as they come, until --count or Ctrl+C.
// Both take their rows from the per-cycle record of the recording.
int Read(const Options& options);
int Watch(const Options& options);

} // namespace lumo::cli

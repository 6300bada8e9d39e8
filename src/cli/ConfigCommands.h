#pragma once

namespace lumo::cli {

struct Options;

// save: the device's settings into a configuration file. load: a configuration file checked
// against the device, and what differs written, one setting at a time.
int Save(const Options& options);
int Load(const Options& options);

} // namespace lumo::cli

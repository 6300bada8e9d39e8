#pragma once

namespace lumo::cli {

struct Options;

// ports: the system's serial ports. identify: the device on --port, as a connect finds it.
// search: the device on every port, or on those named.
int Ports(const Options& options);
int Identify(const Options& options);
int Search(const Options& options);

} // namespace lumo::cli

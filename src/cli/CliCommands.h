#pragma once

namespace lumo::cli {

struct Options;

// Runs the command of a checked command line and returns its exit code; a failure throws Failure.
int RunCommand(const Options& options);

} // namespace lumo::cli

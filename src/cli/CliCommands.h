#pragma once

#include <QString>

namespace lumo::cli {

struct Options;

// Options that belong to one command; every other command refuses them.
enum OwnOption : unsigned {
    NoOwnOptions = 0,
    CountOption = 1 << 0,     // --count
    CsvOption = 1 << 1,       // --csv
    DryRunOption = 1 << 2,    // --dry-run
    SinceOption = 1 << 3,     // --since
    PortFilterOption = 1 << 4 // --port, not required: it picks what the command shows
};

// One command of lumo-cli: what its command line must hold, and what runs it.
struct CommandSpec {
    const char* name;
    int minArgs;
    int maxArgs; // -1: any number
    bool needsPort;
    bool polls;          // runs the poll cycle, so --interval applies
    unsigned ownOptions; // OwnOption flags
    // Runs the command of a checked command line and returns its exit code; a failure throws
    // Failure.
    int (*run)(const Options& options);
    // Its lines in the command list of --help (UTF-8, each ending in a newline).
    const char* help;
    // The usage error for a wrong number of arguments; null: the usual one.
    const char* wrongArgs;
};

// Every command, in the order --help lists them.
const CommandSpec* CommandsBegin();
const CommandSpec* CommandsEnd();
// The command of that name (exact, as typed); null when there is none.
const CommandSpec* FindCommand(const QString& name);

// Runs the command of a checked command line and returns its exit code; a failure throws Failure.
int RunCommand(const Options& options);

} // namespace lumo::cli

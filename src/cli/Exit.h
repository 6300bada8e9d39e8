#pragma once

#include <QJsonObject>
#include <QString>

namespace lumo::cli {

// Exit codes, the same for every command (listed in --help and the manual page).
enum Exit : int {
    ExitOk = 0,
    ExitUsage = 1,        // unknown command, bad option, value not a number or out of range
    ExitPort = 2,         // the port cannot be opened: no such port, a stale lock, or another
                          // error of the system
    ExitNoAnswer = 3,     // the device does not answer
    ExitOtherKind = 4,    // a device of another kind
    ExitNotConfirmed = 5, // a write without echo, or read back different
    ExitFile = 6,         // a file: a configuration that cannot be read, written or does not
                          // fit the device, a recording or standard output that cannot be
                          // written
    ExitJournal = 7,      // the device was written, but the journal of changes could not be
                          // (a write that failed otherwise keeps its own code)
    ExitNoPermission = 8, // the user may not open the port (not in its group)
    ExitPortBusy = 9,     // another program holds the port
    ExitInterrupted = 130 // Ctrl+C outside watch
};

// A failure that ends the command: one line on standard error, then the exit code. With --json,
// standard output gets one object too: `result` (what the command found before it failed, when
// anything) with "error": {"code": N, "message": "..."} added.
struct Failure {
    int code;
    QString message;
    QJsonObject result = {};
};

} // namespace lumo::cli

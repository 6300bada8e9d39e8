#pragma once

#include <QString>
#include <QStringList>

namespace lumo::cli {

// The command line, checked: a bad one throws Failure with ExitUsage.
struct Options {
    QString command;
    QStringList args; // what follows the command
    QString port;
    int baud = 115200;
    int address = 255;   // the address slot 0 starts from, as in the window
    int timeoutMs = 50;  // a reply wait of the blocking exchanges: the window's DetectTimer
    int intervalMs = -1; // "Period"; -1: the command's own default
    int count = 0;       // watch: cycles; 0 until Ctrl+C
    QString csv;         // watch: the recording file
    QString since;       // journal: entries from this time on
    bool json = false;
    bool verbose = false;
    bool dryRun = false;
    bool help = false;
    bool version = false;
};

Options ParseOptions(const QStringList& arguments);

// The text of --help: commands, options and exit codes.
QString HelpText();

// Baud rates --baud accepts.
const QList<int>& BaudRates();

} // namespace lumo::cli

#pragma once

#include <QString>
#include <QStringList>

namespace lumo {

// The program's command line: "--port NAME" presets the port box; "--help" and "--version" print
// and end the run before any window is made, so they work without a display. Qt's own options
// (-platform, -style, ...) pass through to Qt. Anything else is a mistake the user should hear of:
// one line on standard error and exit code 1, instead of a window that ignores it.
struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    QString port;  // empty: not given
    QString error; // the one line for Error, without the program's name
};

// arguments: the program's name first, as QCoreApplication::arguments() gives them.
CommandLine ParseCommandLine(const QStringList& arguments);
// The same from main()'s arguments, before the application object exists.
CommandLine ParseCommandLine(int argc, char** argv);

// Prints what a run other than Run prints (help and version to standard output, the error to
// standard error) and gives the exit code: 0, or 1 for an error. Nothing for Run, code 0.
int ReportCommandLine(const CommandLine& commandLine);

QString CommandLineHelp();

} // namespace lumo

#pragma once

#include <QJsonObject>
#include <QString>

namespace lumo::cli {

// Results go to standard output, line by line, each flushed at once (a script or a pipe sees a
// cycle when it happens); failures to standard error, one line each.
//
// Every write to standard output is checked. The first that fails (a full disk, a closed file) is
// remembered and nothing more is written there: OutputFailure() then names the reason, and the
// command ends with ExitFile instead of reporting a success nobody saw.
void PrintLine(const QString& line);
void PrintJson(const QJsonObject& object); // one object on one line
void PrintError(const QString& message);   // "lumo-cli: " and the message

// Why standard output could not be written; empty while every write went through.
QString OutputFailure();

// The system's own text for an error number, in the language of the user's locale.
QString SystemError(int error);

} // namespace lumo::cli

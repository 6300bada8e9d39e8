#pragma once

#include <QJsonObject>
#include <QString>

namespace lumo::cli {

// Results go to standard output, line by line, each flushed at once (a script or a pipe sees a
// cycle when it happens); failures to standard error, one line each.
void PrintLine(const QString& line);
void PrintJson(const QJsonObject& object); // one object on one line
void PrintError(const QString& message);   // "lumo-cli: " and the message

} // namespace lumo::cli

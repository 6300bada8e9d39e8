#pragma once

#include <QString>
#include <QStringList>

namespace lumo {

// Where "Помощь" looks for manual1.pdf, in this order: beside the executable (a portable copy,
// the build folder), then the documentation folder of the prefix the program is installed under
// (<prefix>/share/doc/lumo-config, reached from <prefix>/lib/lumo-config), then the system's
// (/usr/share/doc/lumo-config).
QStringList HelpFileCandidates(const QString& executableDir);

// The first candidate that is a file, or an empty string.
QString FindHelpFile(const QStringList& candidates);

} // namespace lumo

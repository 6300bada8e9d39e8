#pragma once

#include <QString>

namespace lumo {

// The settings file of the running program. A copy of the program in a folder the user may
// write to keeps it beside the executable: the executable's full path with its extension replaced
// by ".INI", or ".INI" appended when it has none. An installed copy, whose folder the user may
// not write to or which belongs to the system, keeps a file of the same name in the user's
// configuration folder instead, in a folder named after it: ~/.config/lumo-config/lumo-config.INI
// (XDG_CONFIG_HOME is honoured). That folder may not exist yet; whoever writes the file creates it.
// Needs a QCoreApplication.
QString SettingsFilePath();

// The settings file beside a given executable. The extension is what follows the last "." of the
// file name, unless that "." starts the name.
QString SettingsFilePathFor(const QString& executablePath);

// Where the settings file of an executable goes: beside it when it can be written there,
// otherwise configDir/<base name>/<file name> (beside it as well when configDir is empty).
QString SettingsFilePathFor(const QString& executablePath, const QString& configDir,
                            bool writableBeside);

// Whether a program folder belongs to the system: it lies under /usr or /opt and root owns it, as
// a package installs it. Such a folder is never written, whoever runs the program (root may
// write there, but a file left there would outlive the package). A copy a user keeps anywhere
// else, or one under /usr/local that the user owns, is not the system's.
bool SystemProgramFolder(const QString& folder);

// Whether the settings file at path goes beside the executable: the folder is not the system's
// and this process may write the file there.
bool SettingsFileBesideExecutable(const QString& path);

// Whether this process may write the settings file at path: it may create and replace files in
// its folder, or the file exists and it may write to the file. Asks the system (access(2)), so
// that read-only file systems count too, also for root.
bool SettingsFileWritable(const QString& path);

} // namespace lumo

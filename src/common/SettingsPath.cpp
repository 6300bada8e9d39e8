/*
 * Decides where the program's settings file lives. SettingsFilePath derives the path beside the
 * executable, asks SettingsFileBesideExecutable whether it may go there, and then places it in the
 * configuration folder when it may not.
 */
#include "common/SettingsPath.h"

#include "platform/Access.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace lumo {

QString SettingsFilePathFor(const QString& executablePath)
{
    const qsizetype slash = executablePath.lastIndexOf(u'/');
    const qsizetype dot = executablePath.lastIndexOf(u'.');
    // The name keeps its last "." only when it is not the first character. For example, "/a/b.exe"
    // gives "/a/b.INI", while "/a/.hidden" has its dot at slash + 1 and gives "/a/.hidden.INI".
    if (dot > slash + 1)
        return executablePath.left(dot) + QStringLiteral(".INI");
    return executablePath + QStringLiteral(".INI");
}

QString SettingsFilePathFor(const QString& executablePath, const QString& configDir,
                            bool writableBeside)
{
    const QString beside = SettingsFilePathFor(executablePath);
    if (writableBeside || configDir.isEmpty())
        return beside;
    const QFileInfo file(beside);
    // For example, beside "/a/lumo-config.INI" with configDir "/home/u/.config", this gives
    // "/home/u/.config/lumo-config/lumo-config.INI".
    return QDir(configDir).filePath(file.completeBaseName() + u'/' + file.fileName());
}

bool SettingsFileWritable(const QString& path)
{
    const QFileInfo file(path);
    // A writable folder alone suffices, because the file can be created there.
    return platform::MayChangeFolder(file.absolutePath()) ||
           (file.isFile() && platform::MayWriteFile(path));
}

bool SystemProgramFolder(const QString& folder)
{
    const QString path = QFileInfo(folder).canonicalFilePath();
    if (path.isEmpty())
        return false;
    // The exact names "/usr" and "/opt" are checked because the prefix tests require the trailing
    // slash.
    const bool systemTree = path.startsWith(QLatin1String("/usr/")) ||
                            path.startsWith(QLatin1String("/opt/")) ||
                            path == QLatin1String("/usr") || path == QLatin1String("/opt");
    return systemTree && platform::OwnedByAdministrator(path);
}

bool SettingsFileBesideExecutable(const QString& path)
{
    return !SystemProgramFolder(QFileInfo(path).absolutePath()) && SettingsFileWritable(path);
}

QString SettingsFilePath()
{
    const QString executable = QCoreApplication::applicationFilePath();
    return SettingsFilePathFor(
        executable, QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
        SettingsFileBesideExecutable(SettingsFilePathFor(executable)));
}

} // namespace lumo

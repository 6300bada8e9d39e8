#include "common/SettingsPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace lumo {

QString SettingsFilePathFor(const QString& executablePath)
{
    const qsizetype slash = executablePath.lastIndexOf(u'/');
    const qsizetype dot = executablePath.lastIndexOf(u'.');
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
    return QDir(configDir).filePath(file.completeBaseName() + u'/' + file.fileName());
}

bool SettingsFileWritable(const QString& path)
{
    const QFileInfo file(path);
    const auto allowed = [](const QString& p, int mode) {
        return ::access(QFile::encodeName(p).constData(), mode) == 0;
    };
    return allowed(file.absolutePath(), W_OK | X_OK) || (file.isFile() && allowed(path, W_OK));
}

bool SystemProgramFolder(const QString& folder)
{
    const QString path = QFileInfo(folder).canonicalFilePath();
    if (path.isEmpty())
        return false;
    const bool systemTree = path.startsWith(QLatin1String("/usr/")) ||
                            path.startsWith(QLatin1String("/opt/")) ||
                            path == QLatin1String("/usr") || path == QLatin1String("/opt");
    struct stat info {};
    return systemTree && ::stat(QFile::encodeName(path).constData(), &info) == 0 &&
           info.st_uid == 0;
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

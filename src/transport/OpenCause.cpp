/*
 * Works out why a serial port failed to open and words that reason for the user. DiagnoseOpen goes
 * from the strongest evidence down: a held flock, a missing device, denied access, and then Qt's
 * PermissionError, which is split into a stale lock file, a live lock file or a process that has
 * the device open. Anything else becomes NotFound or Other, taken from Qt's error code, and on
 * systems other than Unix only that last step runs. OpenCauseText turns the result into one
 * sentence per kind, filled in with the path, owner, group or holder.
 */
#include "transport/OpenCause.h"

#include "platform/Access.h"
#include "platform/PortLock.h"
#include "transport/SerialComPort.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QStringList>

namespace lumo {

namespace {

#ifdef Q_OS_UNIX
// Empty when the /proc entry cannot be opened (the process has ended, or there is no /proc), so
// callers must allow for a missing name.
QString ProgramName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

// A UUCP-style lock file of the port whose process still runs: "path (program, pid N)".
QString LiveLockFile(const QString& path)
{
    // Lock files are named after the device without "/dev/" and with slashes as underscores:
    // "/dev/ttyUSB0" is looked for as LCK..ttyUSB0 in each folder in turn, and the first live one
    // wins.
    QString name = path;
    if (name.startsWith(QLatin1String("/dev/")))
        name.remove(0, 5);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    for (const char* folder : {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp",
                               "/tmp", "/var/tmp", "/var/lock/lockdev", "/run/lock"}) {
        const QString lock = QLatin1String(folder) + QLatin1String("/LCK..") + name;
        QFile file(lock);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        bool isNumber = false;
        // Only the first line is read, as a number. A file whose first line is not a positive
        // number is skipped.
        const qint64 pid = file.readLine(32).trimmed().toLongLong(&isNumber);
        if (!isNumber || pid <= 0)
            continue;
        // A lock whose process has ended is passed over here.
        if (platform::ProcessGone(pid))
            continue;
        // When the program name is unknown, that part is left out, giving "(pid 1234)" rather than
        // "(name, pid 1234)".
        const QString program = ProgramName(pid);
        return QStringLiteral("файл блокировки %1 (%2pid %3)")
            .arg(lock, program.isEmpty() ? QString() : program + QStringLiteral(", "))
            .arg(pid);
    }
    return {};
}
#endif

} // namespace

QString DevicePath(const QString& portName)
{
    // Names that already look like paths are kept. A bare name such as "ttyUSB0" becomes
    // "/dev/ttyUSB0", on every system.
    const bool isPath = portName.startsWith(QLatin1Char('/')) ||
                        portName.startsWith(QLatin1String("./")) ||
                        portName.startsWith(QLatin1String("../"));
    return isPath ? portName : QLatin1String("/dev/") + portName;
}

QString ProcessesHolding(const QString& path)
{
    QStringList found;
#ifdef Q_OS_UNIX
    // Compared by canonical path, so a link to the device matches the fd entries, which point at
    // the real device. A path that does not exist gives empty text.
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty())
        return {};
    // Our own process is skipped, so a port this program holds is never named as its own holder.
    const qint64 self = QCoreApplication::applicationPid();
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& p : pids) {
        bool isNumber = false;
        const qint64 pid = p.toLongLong(&isNumber);
        if (!isNumber || pid == self)
            continue;
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        // fd entries are symbolic links, hence QDir::System. A process whose fd folder cannot be
        // read contributes nothing.
        for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            if (QFile::symLinkTarget(fds.filePath(fd)) == target) {
                found << QStringLiteral("%1 (pid %2)").arg(ProgramName(pid)).arg(pid);
                // One entry per process, however many descriptors it has open on the device.
                break;
            }
        }
    }
#else
    Q_UNUSED(path);
#endif
    return found.join(QStringLiteral(", "));
}

OpenCause DiagnoseOpen(const QString& portName, bool lockedByFlock, int qtError,
                       const QString& qtText)
{
    OpenCause c;
    c.path = DevicePath(portName);
    c.systemText = qtText;
#ifdef Q_OS_UNIX
    // A held flock means another process has the device, so no access test is made.
    if (lockedByFlock) {
        c.kind = OpenCause::Busy;
        c.holder = ProcessesHolding(c.path);
        return c;
    }
    const platform::DeviceAccess access = platform::ReadWriteAccess(c.path);
    if (!access.exists) {
        c.kind = OpenCause::NotFound;
        return c;
    }
    if (access.denied) {
        c.kind = OpenCause::NoPermission;
        c.group = access.group;
        c.owner = access.owner;
        return c;
    }
    // With the device present and access allowed, a PermissionError is read as the port being
    // taken. A stale lock file is tried first, then a live lock file, then processes with the
    // device open. Busy is reported even when no holder is found.
    if (qtError == QSerialPort::PermissionError) {
        c.holder = SerialComPort::staleLockFile(portName);
        if (!c.holder.isEmpty()) {
            c.kind = OpenCause::StaleLock;
            return c;
        }
        c.kind = OpenCause::Busy;
        c.holder = LiveLockFile(c.path);
        if (c.holder.isEmpty())
            c.holder = ProcessesHolding(c.path);
        return c;
    }
#else
    Q_UNUSED(lockedByFlock);
#endif
    // On Unix this is reached only for errors other than PermissionError, once the device exists
    // and is accessible. DeviceNotFoundError still yields NotFound.
    c.kind = qtError == QSerialPort::DeviceNotFoundError ? OpenCause::NotFound : OpenCause::Other;
    return c;
}

QString OpenCauseText(const OpenCause& c)
{
    switch (c.kind) {
    case OpenCause::None:
        return {};
    case OpenCause::NotFound:
        return QStringLiteral("Порта %1 нет в системе: проверьте имя порта и подключение адаптера.")
            .arg(c.path);
    case OpenCause::NoPermission:
        // With no group to name, the text names the owner instead.
        if (c.group.isEmpty())
            return QStringLiteral("Нет прав на порт %1: он доступен только пользователю %2. "
                                  "Попросите администратора открыть его группе, в которой вы "
                                  "состоите.")
                .arg(c.path, c.owner);
        return QStringLiteral("Нет прав на порт %1: он доступен группе %2. Добавьте себя в неё "
                              "(sudo usermod -aG %2 $USER) и войдите в систему заново.")
            .arg(c.path, c.group);
    case OpenCause::Busy:
        return c.holder.isEmpty()
                   ? QStringLiteral("Порт %1 занят другой программой.").arg(c.path)
                   : QStringLiteral("Порт %1 занят: его держит %2.").arg(c.path, c.holder);
    case OpenCause::StaleLock:
        return QStringLiteral("Порт %1 заперт файлом блокировки %2, который оставил уже не "
                              "работающий процесс.")
            .arg(c.path, c.holder);
    case OpenCause::Other:
        break;
    }
    // Other ends here, with the system's own text.
    return QStringLiteral("Порт %1 не открывается: %2.").arg(c.path, c.systemText);
}

} // namespace lumo

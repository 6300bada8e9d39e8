/*
 * Answers questions about permissions and identity by asking the kernel and the user and group
 * databases: access(2) decides for this process's real user, stat(2) gives owner, group and mode,
 * and a number stands in for any name the databases lack.
 */
#include "platform/Access.h"

#include <QFile>

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo::platform {

namespace {

bool Allowed(const QString& path, int mode)
{
    // access(2) checks with the real user and group ids, so a set-id program is judged as the user
    // who started it.
    return ::access(QFile::encodeName(path).constData(), mode) == 0;
}

QString GroupName(gid_t gid)
{
    const struct group* g = ::getgrgid(gid);
    // A group id with no entry in the database is shown as its number, e.g. "20" when getgrgid
    // finds nothing.
    return g ? QString::fromLocal8Bit(g->gr_name) : QString::number(gid);
}

QString UserName(uid_t uid)
{
    const struct passwd* u = ::getpwuid(uid);
    return u ? QString::fromLocal8Bit(u->pw_name) : QString::number(uid);
}

} // namespace

bool MayChangeFolder(const QString& folder) { return Allowed(folder, W_OK | X_OK); }

bool MayWriteFile(const QString& path) { return Allowed(path, W_OK); }

bool OwnedByAdministrator(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && info.st_uid == 0;
}

DeviceAccess ReadWriteAccess(const QString& path)
{
    DeviceAccess a;
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return a;
    a.exists = true;
    // Only a refusal counts as denied; any other failure of access, such as a read-only file
    // system, leaves denied false.
    if (::access(native.constData(), R_OK | W_OK) != 0 && (errno == EACCES || errno == EPERM)) {
        a.denied = true;
        // Joining a group that may not read and write the device would not help.
        if ((st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP))
            a.group = GroupName(st.st_gid);
        else
            a.owner = UserName(st.st_uid);
    }
    return a;
}

std::optional<QString> LoginName()
{
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return std::nullopt;
}

QString UserNumber() { return QString::number(::getuid()); }

} // namespace lumo::platform

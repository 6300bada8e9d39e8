#include "platform/ReplaceFile.h"

#include "platform/Files.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo::platform {

namespace {

constexpr int MaxLinks = 40; // as the kernel follows them

QByteArray DirectoryOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

// The name the content finally lives under: `path` with every symbolic link at its end followed,
// also a link to nothing (the file it names is then created). ELOOP for a loop.
int FollowLinks(QByteArray& path)
{
    for (int depth = 0; depth <= MaxLinks; ++depth) {
        struct stat st = {};
        if (::lstat(path.constData(), &st) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(st.st_mode))
            return 0;
        QByteArray target(qsizetype(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
        if (n < 0)
            return errno;
        target.truncate(n);
        path = target.startsWith('/') ? target : DirectoryOf(path) + '/' + target;
    }
    return ELOOP;
}

mode_t NewFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

ReplaceResult Fail(ReplaceStep step, int error, int fd, const QByteArray& temp)
{
    if (fd >= 0)
        ::close(fd);
    if (!temp.isEmpty())
        ::unlink(temp.constData());
    return {step, error ? error : EIO};
}

} // namespace

QString ReplaceResult::message() const
{
    return ok() ? QString() : QString::fromLocal8Bit(std::strerror(error));
}

ReplaceResult ReplaceFileWhole(const QString& path, const QByteArray& bytes)
{
    QByteArray target = QFile::encodeName(path);
    if (const int error = FollowLinks(target))
        return {ReplaceStep::Resolve, error};

    struct stat old = {};
    const bool exists = ::stat(target.constData(), &old) == 0;
    // The rename needs only the folder's permission; the file's own says whether it may be
    // changed at all. Asked with the effective ids, as an open for writing would be.
    if (exists && ::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0 &&
        errno != ENOENT)
        return {ReplaceStep::Access, errno};
    QByteArray temp = target + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return Fail(ReplaceStep::Create, errno, -1, {});
    if (exists) {
        // Best effort, as for any editor: only root may give the file to another owner.
        [[maybe_unused]] const int owned = ::fchown(fd, old.st_uid, old.st_gid);
    }
    if (::fchmod(fd, exists ? old.st_mode & 07777 : NewFileMode()) != 0)
        return Fail(ReplaceStep::Create, errno, fd, temp);
    if (const int error = WriteAll(fd, bytes.constData(), bytes.size()))
        return Fail(ReplaceStep::Write, error, fd, temp);
    if (::fsync(fd) != 0)
        return Fail(ReplaceStep::Write, errno, fd, temp);
    const int closed = ::close(fd);
    if (closed != 0 && errno != EINTR)
        return Fail(ReplaceStep::Write, errno, -1, temp);
    if (::rename(temp.constData(), target.constData()) != 0)
        return Fail(ReplaceStep::Rename, errno, -1, temp);
    // The new name is in place now; a failed sync of the folder cannot bring the old file back,
    // so it is no failure of the replacement.
    const int dir = ::open(DirectoryOf(target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

} // namespace lumo::platform

/*
 * Opens, writes, closes and inspects files through POSIX calls on paths encoded by
 * QFile::encodeName. Each open function returns an OpenedFile holding either a descriptor or
 * errno; the ones that open without blocking, so that a fifo with no reader fails with ENXIO, then
 * clear O_NONBLOCK so later WriteAll and WriteSome calls block. OpenToAppend loops until it either
 * opens an existing file or creates one exclusively, making missing folders in between.
 */
#include "platform/Files.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo::platform {

namespace {

// Makes the folder and the ones above it that are missing, each 0700.
int MakeFolder(const QString& path)
{
    // QFileInfo::path of a root folder is that folder itself, which ends the recursion; a relative
    // name without a slash gives ".", which exists.
    const QString parent = QFileInfo(path).path();
    if (parent != path && !QFileInfo::exists(parent))
        if (const int error = MakeFolder(parent))
            return error;
    // EEXIST is no failure: another program may have made the folder between the existence check
    // and mkdir.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

// Opened without blocking, then switched to blocking writes.
void WriteBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK); }

} // namespace

OpenedFile OpenToWriteInto(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {-1, errno};
    WriteBlocking(fd);
    return {fd};
}

OpenedFile OpenRecording(const QString& path, bool empty)
{
    const int flags =
        O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (empty ? O_TRUNC : 0);
    int fd;
    do
        fd = ::open(QFile::encodeName(path).constData(), flags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return {-1, errno};
    WriteBlocking(fd);
    return {fd};
}

OpenedFile OpenToAppend(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY;
    // Opening without O_CREAT first means an existing file is never reported as created; only the
    // O_EXCL open below sets created.
    for (;;) {
        const int fd = ::open(name.constData(), flags);
        if (fd >= 0)
            return {fd};
        if (errno != ENOENT && errno != EINTR)
            return {-1, errno};
        if (errno == EINTR)
            continue;
        if (const int error = MakeFolder(QFileInfo(path).path()))
            return {-1, error};
        const int made = ::open(name.constData(), flags | O_CREAT | O_EXCL, 0666);
        if (made >= 0)
            return {made, 0, true};
        if (errno != EEXIST && errno != EINTR)
            return {-1, errno};
        // Another program made it meanwhile, or the call was interrupted: open it again.
    }
}

int WriteAll(int fd, const char* bytes, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        // A write that takes nothing would loop forever, so it ends as EIO.
        if (n == 0)
            return EIO;
        done += n;
    }
    return 0;
}

qint64 WriteSome(int fd, const char* bytes, qint64 size)
{
    for (;;) {
        const ssize_t n = ::write(fd, bytes, size_t(size));
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

int CloseFile(int fd)
{
    if (::close(fd) != 0 && errno != EINTR)
        return errno;
    return 0;
}

bool IsRegularFile(int fd)
{
    struct stat st = {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

qint64 FileSize(int fd)
{
    struct stat st = {};
    return ::fstat(fd, &st) == 0 ? qint64(st.st_size) : -1;
}

PathType TypeAt(const QString& path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ELOOP ? PathType::Loop : PathType::Missing;
    if (S_ISDIR(st.st_mode))
        return PathType::Directory;
    if (S_ISREG(st.st_mode))
        return PathType::Regular;
    if (S_ISFIFO(st.st_mode))
        return PathType::Fifo;
    return PathType::Other;
}

} // namespace lumo::platform

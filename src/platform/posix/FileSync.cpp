/*
 * Pushes written data to disk through fdatasync or fsync, and a folder's entries through an fsync
 * of a descriptor opened on the folder itself.
 */
#include "platform/FileSync.h"

#include <QFile>
#include <QtGlobal>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace lumo::platform {

int SyncToDisk(int fd)
{
#if defined(Q_OS_LINUX)
    const int rc = ::fdatasync(fd);
#else
    const int rc = ::fsync(fd);
#endif
    // EINVAL is what the sync gives for a file that cannot be synced, such as a terminal.
    if (rc == 0 || errno == EINVAL)
        return 0;
    return errno;
}

int SyncFileData(int fd)
{
    while (::fdatasync(fd) != 0)
        if (errno != EINTR)
            return errno;
    return 0;
}

int SyncFolder(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = 0;
    while (::fsync(fd) != 0)
        if (errno != EINTR) {
            error = errno;
            break;
        }
    ::close(fd);
    return error;
}

} // namespace lumo::platform

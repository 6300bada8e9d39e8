/*
 * Takes port locks with flock(2) on a separate open of the device, kept open for as long as the
 * lock must hold, and probes processes with kill(2).
 */
#include "platform/PortLock.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace lumo::platform {

PortLock LockPortExclusive(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    int fd;
    do
        fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return {};
    int rc;
    do
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return {-1, true};
    }
    return {fd, false};
}

void UnlockPort(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

// Signal 0 only checks that the process exists; EPERM means it exists under another user.
bool ProcessGone(qint64 pid) { return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH; }

} // namespace lumo::platform

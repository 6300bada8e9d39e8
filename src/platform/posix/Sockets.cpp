/*
 * Socket helpers on raw descriptors: two set TCP options on Linux and do nothing elsewhere, and
 * one sends a single datagram to a local socket named by a path.
 */
#include "platform/Sockets.h"

#include <QFile>
#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace lumo::platform {

void AcknowledgeAtOnce(int fd)
{
#ifdef Q_OS_LINUX
    const int on = 1;
    if (fd >= 0)
        setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#else
    Q_UNUSED(fd);
#endif
}

void SetKeepAliveTimes(int fd, int idleS, int intervalS, int count, int userTimeoutMs)
{
#ifdef Q_OS_LINUX
    if (fd < 0)
        return;
    // The three keep-alive times matter only once SO_KEEPALIVE is on, which is not set here; a
    // refused option is ignored.
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleS, sizeof idleS);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalS, sizeof intervalS);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
#else
    Q_UNUSED(fd);
    Q_UNUSED(idleS);
    Q_UNUSED(intervalS);
    Q_UNUSED(count);
    Q_UNUSED(userTimeoutMs);
#endif
}

bool SendLocalDatagram(const QString& socketPath, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(socketPath);
    sockaddr_un address = {};
    // The zeroed address keeps the terminating NUL, so the name must be shorter than sun_path; an
    // empty name is refused.
    if (name.isEmpty() || size_t(name.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    // Non-blocking: a full receiver queue fails the send at once with EAGAIN instead of waiting,
    // and only EINTR is retried; MSG_NOSIGNAL keeps SIGPIPE away.
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    ssize_t sent = -1;
    do
        sent = ::sendto(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&address), sizeof address);
    while (sent < 0 && errno == EINTR);
    ::close(fd);
    return sent == bytes.size();
}

} // namespace lumo::platform

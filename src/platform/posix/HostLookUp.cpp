/*
 * Resolves host names with getaddrinfo and maps its error codes onto the kinds the user is shown.
 */
#include "platform/HostLookUp.h"

#include <netdb.h>
#include <sys/socket.h>

namespace lumo::platform {

int LookUpHost(const QByteArray& name, const std::function<void(const sockaddr*)>& each)
{
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // No service is given, so each address carries port 0 and the caller fills in its own port.
    const int code = getaddrinfo(name.constData(), nullptr, &hints, &found);
    for (const addrinfo* a = found; a; a = a->ai_next)
        each(a->ai_addr);
    if (found)
        freeaddrinfo(found);
    return code;
}

LookUpError LookUpErrorOf(int code)
{
    switch (code) {
    case 0:
    // EAI_NODATA is not defined on every system, hence the guard; where present it joins the
    // unknown-name case.
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
        return {LookUpError::NoSuchName, {}};
    case EAI_AGAIN:
        return {LookUpError::NoAnswer, {}};
    default:
        return {LookUpError::Other, QString::fromLocal8Bit(gai_strerror(code))};
    }
}

int LookUpNotStarted() { return EAI_SYSTEM; }

} // namespace lumo::platform

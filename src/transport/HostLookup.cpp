/*
 * Resolves a host name on a detached std::thread and hands the result back through a mutex-guarded
 * Shared block. The thread and every copy of the HostLookup hold that block by shared_ptr, so it
 * lives until the last side lets go. The caller polls done(), then reads addresses() or
 * errorText(). The thread writes the results under the lock, so a caller that sees done sees them
 * too.
 */
#include "transport/HostLookup.h"

#include "platform/HostLookUp.h"

#include <mutex>
#include <thread>

namespace lumo {

struct HostLookup::Shared {
    mutable std::mutex mutex;
    bool done = false;
    QList<QHostAddress> addresses;
    QString error;
};

namespace {

// Maps the platform's lookup code to a message. The kind Other falls through to a general text
// that carries the system's own reason.
QString LookupErrorText(const QString& host, int code)
{
    const platform::LookUpError error = platform::LookUpErrorOf(code);
    switch (error.kind) {
    case platform::LookUpError::NoSuchName:
        return QStringLiteral("имя хоста «%1» не найдено").arg(host);
    case platform::LookUpError::NoAnswer:
        return QStringLiteral("сервер имён не дал ответа об имени «%1»").arg(host);
    case platform::LookUpError::Other:
        break;
    }
    return QStringLiteral("имя «%1» не разрешилось: %2").arg(host, error.systemText);
}

void Resolve(const std::shared_ptr<HostLookup::Shared>& s, const QByteArray& name,
             const QString& host)
{
    QList<QHostAddress> addresses;
    // Null addresses are dropped, and so are repeats, keeping the resolver's order: an address
    // listed twice appears once.
    const int code = platform::LookUpHost(name, [&addresses](const sockaddr* a) {
        const QHostAddress address(a);
        if (!address.isNull() && !addresses.contains(address))
            addresses << address;
    });
    const std::lock_guard<std::mutex> lock(s->mutex);
    s->addresses = addresses;
    // errorText() stays empty whenever at least one address was found.
    if (addresses.isEmpty())
        s->error = LookupErrorText(host, code);
    s->done = true;
}

} // namespace

HostLookup HostLookup::start(const QString& host)
{
    HostLookup lookup;
    lookup.shared_ = std::make_shared<Shared>();
    const QByteArray name = host.toUtf8();
    try {
        // The thread gets its own copies of the shared_ptr, the name and the host, so it needs
        // nothing from the caller after detach().
        std::thread([s = lookup.shared_, name, host] { Resolve(s, name, host); }).detach();
    } catch (const std::system_error&) {
        const std::lock_guard<std::mutex> lock(lookup.shared_->mutex);
        lookup.shared_->error = LookupErrorText(host, platform::LookUpNotStarted());
        lookup.shared_->done = true;
    }
    return lookup;
}

bool HostLookup::done() const
{
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->done;
}

QList<QHostAddress> HostLookup::addresses() const
{
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->addresses;
}

QString HostLookup::errorText() const
{
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->error;
}

} // namespace lumo

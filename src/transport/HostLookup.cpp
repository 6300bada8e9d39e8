#include "transport/HostLookup.h"

#include <mutex>
#include <thread>

#include <netdb.h>
#include <sys/socket.h>

namespace lumo {

struct HostLookup::Shared {
    mutable std::mutex mutex;
    bool done = false;
    QList<QHostAddress> addresses;
    QString error;
};

namespace {

QString LookupErrorText(const QString& host, int code)
{
    switch (code) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
        return QStringLiteral("имя хоста «%1» не найдено").arg(host);
    case EAI_AGAIN:
        return QStringLiteral("сервер имён не дал ответа об имени «%1»").arg(host);
    default:
        return QStringLiteral("имя «%1» не разрешилось: %2")
            .arg(host, QString::fromLocal8Bit(gai_strerror(code)));
    }
}

void Resolve(const std::shared_ptr<HostLookup::Shared>& s, const QByteArray& name,
             const QString& host)
{
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int code = getaddrinfo(name.constData(), nullptr, &hints, &found);
    QList<QHostAddress> addresses;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        const QHostAddress address(a->ai_addr);
        if (!address.isNull() && !addresses.contains(address))
            addresses << address;
    }
    if (found)
        freeaddrinfo(found);
    const std::lock_guard<std::mutex> lock(s->mutex);
    s->addresses = addresses;
    if (addresses.isEmpty())
        s->error = LookupErrorText(host, code == 0 ? EAI_NONAME : code);
    s->done = true;
}

} // namespace

HostLookup HostLookup::start(const QString& host)
{
    HostLookup lookup;
    lookup.shared_ = std::make_shared<Shared>();
    const QByteArray name = host.toUtf8();
    try {
        std::thread([s = lookup.shared_, name, host] { Resolve(s, name, host); }).detach();
    } catch (const std::system_error&) {
        const std::lock_guard<std::mutex> lock(lookup.shared_->mutex);
        lookup.shared_->error = LookupErrorText(host, EAI_SYSTEM);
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

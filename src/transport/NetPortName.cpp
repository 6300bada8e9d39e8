/*
 * Recognises network port names by their scheme prefix, in any case, and splits valid ones into
 * mode, host and port.
 */
#include "transport/NetPortName.h"

#include <QHostAddress>
#include <QUrl>

namespace lumo {

namespace {

const QString RawScheme = QStringLiteral("socket://");
const QString TelnetScheme = QStringLiteral("rfc2217://");

} // namespace

bool IsNetPortName(const QString& name)
{
    return name.startsWith(RawScheme, Qt::CaseInsensitive) ||
           name.startsWith(TelnetScheme, Qt::CaseInsensitive);
}

bool SpeedIsServers(const QString& name) { return name.startsWith(RawScheme, Qt::CaseInsensitive); }

std::optional<NetPortName> ParseNetPortName(const QString& name)
{
    if (!IsNetPortName(name))
        return std::nullopt;
    NetPortName n;
    n.mode = name.startsWith(RawScheme, Qt::CaseInsensitive) ? NetPortName::Mode::Raw
                                                             : NetPortName::Mode::Rfc2217;
    const QUrl url(name, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() ||
        !(url.path().isEmpty() || url.path() == QLatin1String("/")) || url.hasQuery() ||
        url.hasFragment())
        return std::nullopt;
    const int port = url.port(-1);
    if (port < 1 || port > 65535)
        return std::nullopt;
    // An IPv6 address only in brackets; QUrl keeps them out of host().
    const QString authority = url.authority();
    if (QHostAddress(url.host()).protocol() == QAbstractSocket::IPv6Protocol &&
        !authority.startsWith(QLatin1Char('[')))
        return std::nullopt;
    n.host = url.host();
    n.port = quint16(port);
    return n;
}

} // namespace lumo

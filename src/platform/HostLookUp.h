#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

struct sockaddr;

namespace lumo::platform {

// Asks the system's resolver for the addresses of the host `name` (of any family, for a stream
// connection) and hands each to `each`, in the resolver's order. Blocks until it answers. 0, or
// the resolver's error code for LookUpErrorOf.
int LookUpHost(const QByteArray& name, const std::function<void(const sockaddr*)>& each);

// Why a name gave no address, as the user is told it.
struct LookUpError {
    enum Kind {
        NoSuchName, // the name is unknown (also a look-up that succeeded without an address)
        NoAnswer,   // the name server did not answer
        Other,
    } kind = Other;
    QString systemText; // the resolver's own words, for Other
};
LookUpError LookUpErrorOf(int code);

// The error code of a look-up that could not be started at all.
int LookUpNotStarted();

} // namespace lumo::platform

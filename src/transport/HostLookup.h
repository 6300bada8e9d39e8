#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <memory>

namespace lumo {

// Looks a host name up in a thread of its own that nobody ever waits for: a resolver that never
// answers costs the caller no more than the time it is willing to wait, and never keeps the
// program from ending (Qt's own lookups are joined when the program ends).
class HostLookup {
public:
    // Starts the lookup of `host` (a name; addresses need none).
    static HostLookup start(const QString& host);

    bool done() const;
    // Once done: the addresses, in the resolver's order, IPv4 and IPv6; empty when the name was
    // not found, with the reason in errorText().
    QList<QHostAddress> addresses() const;
    QString errorText() const;

    struct Shared; // what the lookup's thread and the caller share

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace lumo

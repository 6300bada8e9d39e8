#pragma once

#include <QByteArray>
#include <QString>

namespace lumo::platform {

// Asks the connected TCP socket `fd` to acknowledge what it receives at once rather than delayed.
// The system falls back to delayed acknowledgements by itself, so this is asked again after every
// read. Nothing where the system has no such option, or for -1.
void AcknowledgeAtOnce(int fd);

// Sets when the keep-alive probes of the connected TCP socket `fd` start (`idleS` seconds without
// traffic), how often they go (`intervalS`) and how many unanswered ones end the connection
// (`count`); and how long sent data may stay unacknowledged before it ends (`userTimeoutMs`). The
// caller switches keep-alive on. Nothing where the system has no such options, or for -1.
void SetKeepAliveTimes(int fd, int idleS, int intervalS, int count, int userTimeoutMs);

// Sends `bytes` as one datagram to the local (Unix domain) socket `socketPath`, without waiting
// and without a signal should nobody listen. True when all of it went.
bool SendLocalDatagram(const QString& socketPath, const QByteArray& bytes);

} // namespace lumo::platform

#pragma once

#include <QString>

namespace lumo::platform {

// The advisory lock programs that open a port exclusively take on it (pyserial's exclusive mode,
// among others), so that either program sees the other. It is taken on a descriptor of its own,
// opened here and kept until UnlockPort: a lock of this kind belongs to the open file, and
// opening this one changes nothing on the line (no settings, no exclusive mode).
struct PortLock {
    int fd = -1; // the lock's own descriptor, for UnlockPort; -1 when none was opened
    bool heldByAnother = false;
};
// Takes the lock on the device `path` without waiting. A device that takes no such lock, or one
// that cannot be opened here, gives no lock and no refusal: the port's own open says why.
PortLock LockPortExclusive(const QString& path);
// Gives the lock back by closing its descriptor; nothing for -1.
void UnlockPort(int fd);

// Whether the process `pid` is known to have ended (one that may not be signalled still runs).
bool ProcessGone(qint64 pid);

} // namespace lumo::platform

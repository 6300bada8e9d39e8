#pragma once

#include <QString>

#include <optional>

namespace lumo::platform {

// Whether this user may make and remove files in `folder`.
bool MayChangeFolder(const QString& folder);
// Whether this user may write the file `path`.
bool MayWriteFile(const QString& path);
// Whether the file is there and belongs to the system's administrator.
bool OwnedByAdministrator(const QString& path);

// Whether this user may open a device for reading and writing, and if not, who may.
struct DeviceAccess {
    bool exists = false;
    bool denied = false;
    // When denied: the group that may read and write it, or else its owner (who only may).
    QString group;
    QString owner;
};
DeviceAccess ReadWriteAccess(const QString& path);

// The login name of the user this process runs as; none when the user database has no entry.
std::optional<QString> LoginName();
// The number of the user this process runs as.
QString UserNumber();

} // namespace lumo::platform

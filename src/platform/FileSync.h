#pragma once

#include <QString>

namespace lumo::platform {

// Brings what was written to the open file onto its disk (the data, and the metadata needed to
// read it back). 0, or the reason it could not be. A special file that cannot be synced (a
// terminal, /dev/null) is no failure: there is no disk behind it.
int SyncToDisk(int fd);

// As SyncToDisk for a plain file, again after an interrupted call; every failure counts.
int SyncFileData(int fd);

// Brings the folder's entries (a file just made in it) onto its disk. 0, or the error code.
int SyncFolder(const QString& path);

} // namespace lumo::platform

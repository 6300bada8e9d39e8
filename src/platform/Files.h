#pragma once

#include <QString>

namespace lumo::platform {

// A file opened for writing: its descriptor, or -1 and the system's error code.
struct OpenedFile {
    int fd = -1;
    int error = 0;
    bool created = false; // OpenToAppend: the file did not exist before
};

// Opens a file that already exists (a device, a pipe, a standard stream) to write into it where
// it stands: nothing is created or emptied, and a pipe nobody reads fails at once (ENXIO) instead
// of waiting for a reader. The descriptor then writes with blocking writes.
OpenedFile OpenToWriteInto(const QString& path);

// Opens the recording file `path` to add lines at its end, created (0666 less the umask) when
// missing and emptied first when `empty`. Always at the end, also when emptied: another writer's
// lines are never written over. A fifo nobody reads fails at once (ENXIO) instead of holding the
// program; the descriptor then writes with blocking writes.
OpenedFile OpenRecording(const QString& path, bool empty);

// Opens `path` to add lines at its end. A missing file is created (0666 less the umask) and so are
// the missing folders on its way, each 0700; `created` says whether this call made the file. Two
// programs that make it at once open the same file.
OpenedFile OpenToAppend(const QString& path);

// Writes all of `bytes` to `fd`, again after a short write or an interrupted call. 0, or the error
// code of the write that failed.
int WriteAll(int fd, const char* bytes, qint64 size);

// One write of `bytes` to `fd`, again only when interrupted: what it took at once, or -1 when it
// failed.
qint64 WriteSome(int fd, const char* bytes, qint64 size);

// Closes `fd`. 0, or the error code of a close that failed (an interrupted close has closed it).
int CloseFile(int fd);

// Whether the open file is a plain file (not a device, a pipe or a socket).
bool IsRegularFile(int fd);
// The size of the open file; -1 when it cannot be known.
qint64 FileSize(int fd);

// What a path names, symbolic links followed.
enum class PathType {
    Missing, // nothing, or it cannot be looked at (also a link to nothing)
    Loop,    // a loop of symbolic links
    Directory,
    Regular,
    Fifo,
    Other, // a device or a socket
};
PathType TypeAt(const QString& path);

} // namespace lumo::platform

#pragma once

#include <QByteArray>
#include <QString>

namespace lumo::platform {

// Where replacing a file stopped.
enum class ReplaceStep {
    Done,    // the new content is in place under the file's name
    Resolve, // the name cannot be followed to a file (a loop of symbolic links)
    Access,  // the file is there but this user may not write it (a read-only file)
    Create,  // no new file could be made beside the old one (its folder refuses)
    Write,   // writing, syncing or closing the new file failed
    Rename,  // the new file could not take the old one's place
};

struct ReplaceResult {
    ReplaceStep step = ReplaceStep::Done;
    int error = 0; // the system's error code of the call that failed
    bool ok() const { return step == ReplaceStep::Done; }
    // The system's reason, in the user's language; empty after success.
    QString message() const;
};

// Replaces the content of the file `path` names (following symbolic links) by `bytes`, so that
// the name holds either the whole old content or the whole new content, whatever fails and
// whenever the process ends. The new content is written beside the old file, every write is
// checked, it is synced to the disk and closed, and only then renamed over the old file, which
// keeps its permissions (and owner, where allowed). On any failure the old file is left as it
// was and the new one removed. A missing file is created with the usual permissions (0666 less
// the umask). A file this process may not write (as open(2) would decide it for writing: a
// read-only file of an ordinary user) is refused with that error and left as it is, although its
// folder would let it be renamed over.
ReplaceResult ReplaceFileWhole(const QString& path, const QByteArray& bytes);

} // namespace lumo::platform

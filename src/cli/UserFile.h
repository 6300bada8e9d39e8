#pragma once

#include <QByteArray>
#include <QString>

namespace lumo::cli {

// A file named on the command line, as the command must treat it. Only a plain file is replaced
// or created; anything else is written into where it stands, or refused.
enum class FileKind {
    Missing,     // nothing there yet (or a link to nothing): created
    Regular,     // a plain file, also behind symbolic links
    Stream,      // a device, a pipe or a socket, or a standard stream of this process (/dev/stdout,
                 // /proc/self/fd/N): written into, never renamed over, never emptied
    Directory,   // refused
    Unreachable, // a loop of symbolic links: refused, never replaced by a plain file
};
FileKind KindOf(const QString& path);

// Writes `bytes` as the whole file: a plain file (or a missing one) is replaced at once, so that
// it holds either the old or the new text; a stream gets the bytes added where it stands. Returns
// the reason it failed, or empty text.
QString WriteWholeFile(const QString& path, const QByteArray& bytes);

// A pipe that nobody reads blocks whoever opens it for writing: refused at once instead. Returns
// the reason, or empty text when the path can be opened for writing without waiting.
QString CheckWritableStream(const QString& path);

} // namespace lumo::cli

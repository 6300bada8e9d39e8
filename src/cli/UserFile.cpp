/*
 * Decides how a file named on the command line is written. KindOf classifies the path through
 * platform::TypeAt, and treats a regular file reached through a name of one of this process's
 * descriptors as a stream. WriteWholeFile replaces a plain or missing file whole, and writes into
 * a stream by opening it, writing all the bytes and closing it. CheckWritableStream opens a stream
 * once to catch a pipe without a reader. Both return the error as text, and empty text on success.
 */
#include "cli/UserFile.h"

#include "cli/Output.h"
#include "platform/Files.h"
#include "platform/ReplaceFile.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>

namespace lumo::cli {

namespace {

// A name that stands for one of this process's open files: what /dev/stdout and its kin point
// to. Reopening and renaming over such a file would empty or replace what the shell's
// redirection means to add to.
bool NamesOpenDescriptor(QString path)
{
    // Matches /proc/self/fd/N, /proc/thread-self/fd/N, /proc/<pid>/fd/N, /dev/fd/N and /dev/stdin,
    // /dev/stdout, /dev/stderr.
    static const QRegularExpression descriptor(
        QStringLiteral(R"(^/(proc/(self|thread-self|\d+)/fd|dev/fd)/\d+$|^/dev/std(in|out|err)$)"));
    // Follows the link chain one hop at a time and tests every name on the way, so /dev/stdout
    // matches directly, as does a link that points to it. A chain longer than 40 hops counts as no
    // descriptor.
    for (int depth = 0; depth < 40; ++depth) {
        if (descriptor.match(path).hasMatch())
            return true;
        const QFileInfo info(path);
        if (!info.isSymLink())
            return false;
        path = info.symLinkTarget();
    }
    return false;
}

QString StreamOpenError(int error)
{
    // A pipe or a fifo without a reader.
    if (error == ENXIO)
        return QStringLiteral("его никто не читает (%1)").arg(SystemError(error));
    return SystemError(error);
}

} // namespace

FileKind KindOf(const QString& path)
{
    switch (platform::TypeAt(path)) {
    case platform::PathType::Missing:
        return FileKind::Missing;
    case platform::PathType::Loop:
        return FileKind::Unreachable;
    case platform::PathType::Directory:
        return FileKind::Directory;
    case platform::PathType::Regular:
        // Only a regular file needs the test: a shell redirection to a file reached through
        // /dev/stdout would otherwise be renamed over.
        return NamesOpenDescriptor(path) ? FileKind::Stream : FileKind::Regular;
    case platform::PathType::Fifo:
    case platform::PathType::Other:
        break;
    }
    // Fifos and other non-regular targets, such as devices and sockets, are written into as
    // streams.
    return FileKind::Stream;
}

QString WriteWholeFile(const QString& path, const QByteArray& bytes)
{
    switch (KindOf(path)) {
    case FileKind::Directory:
        return QStringLiteral("это папка");
    case FileKind::Unreachable:
        // A symbolic link loop is reported with the system's text for ELOOP.
        return SystemError(ELOOP);
    case FileKind::Missing:
    case FileKind::Regular: {
        const platform::ReplaceResult replaced = platform::ReplaceFileWhole(path, bytes);
        return replaced.ok() ? QString() : SystemError(replaced.error);
    }
    case FileKind::Stream:
        break;
    }
    const platform::OpenedFile stream = platform::OpenToWriteInto(path);
    if (stream.fd < 0)
        return StreamOpenError(stream.error);
    int error = platform::WriteAll(stream.fd, bytes.constData(), bytes.size());
    const int closed = platform::CloseFile(stream.fd);
    // A write error wins over a close error; the close error is reported only when every byte was
    // written.
    if (!error)
        error = closed;
    return error ? SystemError(error) : QString();
}

QString CheckWritableStream(const QString& path)
{
    if (KindOf(path) != FileKind::Stream)
        return {};
    const platform::OpenedFile stream = platform::OpenToWriteInto(path);
    if (stream.fd < 0)
        return StreamOpenError(stream.error);
    // Only whether the open succeeds matters here, so the result of the close is not checked.
    platform::CloseFile(stream.fd);
    return {};
}

} // namespace lumo::cli

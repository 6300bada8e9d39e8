#include "cli/UserFile.h"

#include "cli/Output.h"
#include "common/WholeFile.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo::cli {

namespace {

// A name that stands for one of this process's open files: what /dev/stdout and its kin point
// to. Reopening and renaming over such a file would empty or replace what the shell's
// redirection means to add to.
bool NamesOpenDescriptor(QString path)
{
    static const QRegularExpression descriptor(
        QStringLiteral(R"(^/(proc/(self|thread-self|\d+)/fd|dev/fd)/\d+$|^/dev/std(in|out|err)$)"));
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

// Opens for writing without creating, emptying or waiting; -1 with errno on failure.
int OpenStream(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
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
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ELOOP ? FileKind::Unreachable : FileKind::Missing;
    if (S_ISDIR(st.st_mode))
        return FileKind::Directory;
    if (S_ISREG(st.st_mode) && !NamesOpenDescriptor(path))
        return FileKind::Regular;
    return FileKind::Stream;
}

QString WriteWholeFile(const QString& path, const QByteArray& bytes)
{
    switch (KindOf(path)) {
    case FileKind::Directory:
        return QStringLiteral("это папка");
    case FileKind::Unreachable:
        return SystemError(ELOOP);
    case FileKind::Missing:
    case FileKind::Regular: {
        const ReplaceResult replaced = ReplaceFileContent(path, bytes);
        return replaced.ok() ? QString() : SystemError(replaced.error);
    }
    case FileKind::Stream:
        break;
    }
    const int fd = OpenStream(path);
    if (fd < 0)
        return StreamOpenError(errno);
    int error = WriteAll(fd, bytes.constData(), bytes.size());
    if (::close(fd) != 0 && !error && errno != EINTR)
        error = errno;
    return error ? SystemError(error) : QString();
}

QString CheckWritableStream(const QString& path)
{
    if (KindOf(path) != FileKind::Stream)
        return {};
    const int fd = OpenStream(path);
    if (fd < 0)
        return StreamOpenError(errno);
    ::close(fd);
    return {};
}

} // namespace lumo::cli

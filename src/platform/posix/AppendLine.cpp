#include "platform/AppendLine.h"

#include <cerrno>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo::platform {

namespace {

// Removes the `written` bytes of a line that went in only in part, if the file still ends with
// them: the descriptor's offset (after an append, just past what it wrote) is then the file's
// size. Whatever was added after them stays, and so do they.
void CutPartialLine(int fd, qint64 written)
{
    struct stat st = {};
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (written > 0 && end >= written && ::fstat(fd, &st) == 0 && st.st_size == end)
        [[maybe_unused]]
        const int cut = ::ftruncate(fd, end - written);
}

} // namespace

LineLock::LineLock(int fd, bool take) : fd_(take ? fd : -1)
{
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0)
        if (errno != EINTR) {
            fd_ = -1; // a file system without locks: the lines still go in whole
            break;
        }
}

LineLock::~LineLock()
{
    if (fd_ >= 0)
        ::flock(fd_, LOCK_UN);
}

int AppendWhole(int fd, const QByteArray& bytes, bool regular)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            if (regular)
                CutPartialLine(fd, done);
            return error;
        }
        done += n;
    }
    return 0;
}

} // namespace lumo::platform

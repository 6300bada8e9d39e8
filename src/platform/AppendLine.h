#pragma once

#include <QByteArray>

namespace lumo::platform {

// Holds an exclusive advisory lock on the whole file while it lives, so that programs adding lines
// to one file each add whole lines. On a file system without locks it holds nothing; the lines
// still go in whole unless two writers meet.
class LineLock {
public:
    LineLock(int fd, bool take);
    ~LineLock();
    LineLock(const LineLock&) = delete;
    LineLock& operator=(const LineLock&) = delete;

private:
    int fd_;
};

// Writes all of `bytes` to `fd` (opened to append at the end), again after a short write or an
// interrupted call. When a write fails part way into a plain file (`regular`), the part is cut
// off again, but only while the file still ends with it: what anybody else added is never cut.
// 0, or the error code of the write that failed.
int AppendWhole(int fd, const QByteArray& bytes, bool regular);

} // namespace lumo::platform

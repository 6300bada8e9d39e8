#include "record/FileSyncer.h"

#include <QtGlobal>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace lumo {

namespace {

// 0, or the reason the data could not be brought to the disk. A special file that cannot be
// synced (a terminal, /dev/null) is no failure: there is no disk behind it.
int SyncToDisk(int fd)
{
#if defined(Q_OS_WIN)
    return _commit(fd) == 0 ? 0 : errno;
#elif defined(Q_OS_LINUX)
    const int rc = ::fdatasync(fd);
#else
    const int rc = ::fsync(fd);
#endif
#ifndef Q_OS_WIN
    if (rc == 0 || errno == EINVAL)
        return 0;
    return errno;
#endif
}

} // namespace

FileSyncer::FileSyncer(int fd) : fd_(fd), thread_([this] { run(); }) {}

FileSyncer::~FileSyncer() { finish(); }

void FileSyncer::request()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ = true;
    }
    wake_.notify_one();
}

QString FileSyncer::error() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return errno_ ? QString::fromLocal8Bit(std::strerror(errno_)) : QString();
}

QString FileSyncer::finish()
{
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    return error();
}

void FileSyncer::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return pending_ || stop_; });
        if (!pending_)
            return;
        pending_ = false;
        lock.unlock();
        const int err = SyncToDisk(fd_);
        lock.lock();
        if (err && !errno_)
            errno_ = err;
    }
}

} // namespace lumo

/*
 * Syncs one descriptor on a worker thread started by the constructor. request() sets a flag and
 * wakes the thread, run() clears the flag and syncs outside the lock, and finish() sets stop_ and
 * joins the thread.
 */
#include "record/FileSyncer.h"

#include "platform/FileSync.h"

#include <cstring>

namespace lumo {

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
        // Stop is honoured only once no request is pending, so a last request is still synced
        // before the thread ends.
        if (!pending_)
            return;
        pending_ = false;
        lock.unlock();
        const int err = platform::SyncToDisk(fd_);
        lock.lock();
        if (err && !errno_)
            errno_ = err;
    }
}

} // namespace lumo

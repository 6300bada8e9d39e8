#pragma once

#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace lumo {

// Syncs an open file to its disk on a thread of its own, whenever asked, so that the caller does
// not wait for the disk. Requests that come while a sync runs are served by one more sync.
class FileSyncer {
public:
    // `fd`: the file's descriptor; it must stay open until finish() has returned.
    explicit FileSyncer(int fd);
    ~FileSyncer();
    FileSyncer(const FileSyncer&) = delete;
    FileSyncer& operator=(const FileSyncer&) = delete;

    // Asks for a sync of everything written so far.
    void request();
    // The first sync that failed, with the system's reason; empty while none has.
    QString error() const;
    // Serves the last request and ends the thread. Returns error().
    QString finish();

private:
    void run();

    const int fd_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool pending_ = false;
    bool stop_ = false;
    int errno_ = 0;
    std::thread thread_;
};

} // namespace lumo

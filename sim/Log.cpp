/*
 * Writes time-stamped log lines to an optional file and/or standard error, stamped with either the
 * monotonic clock or local time of day; escaped() renders raw line bytes readably for those lines.
 */
#include "Log.h"

#include <ctime>
#include <sys/time.h>

namespace sim {

Log::~Log()
{
    if (file_ != nullptr)
        fclose(file_);
}

bool Log::openFile(const std::string& path)
{
    // In glibc the "e" mode opens the file close-on-exec.
    file_ = fopen(path.c_str(), "we");
    return file_ != nullptr;
}

void Log::line(const std::string& text)
{
    if (!enabled())
        return;
    char stamp[32];
    if (monotonic_) {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // Example stamp: "12.000345 ", meaning seconds and microseconds.
        snprintf(stamp, sizeof stamp, "%lld.%06ld ", static_cast<long long>(ts.tv_sec),
                 static_cast<long>(ts.tv_nsec / 1000));
    } else {
        timeval tv{};
        gettimeofday(&tv, nullptr);
        tm local{};
        localtime_r(&tv.tv_sec, &local);
        snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03ld ", local.tm_hour, local.tm_min,
                 local.tm_sec, static_cast<long>(tv.tv_usec / 1000));
    }
    const std::string out = stamp + text + "\n";
    if (file_ != nullptr) {
        fputs(out.c_str(), file_);
        // Flushed after every line, so the file stays current while the program runs.
        fflush(file_);
    }
    if (verbose_)
        fputs(out.c_str(), stderr);
}

std::string escaped(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

} // namespace sim

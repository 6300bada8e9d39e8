#pragma once

#include <cstdio>
#include <string>

namespace sim {

// Time-stamped lines to a file and/or standard error; does nothing when neither is asked for.
class Log {
public:
    Log() = default;
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    bool openFile(const std::string& path); // false when it cannot be created
    void setVerbose(bool on) { verbose_ = on; }
    // Stamps as seconds of the monotonic clock with microseconds, comparable with another
    // program's steady clock (CLOCK_MONOTONIC), in place of the time of day.
    void setMonotonic(bool on) { monotonic_ = on; }
    bool enabled() const { return file_ != nullptr || verbose_; }

    void line(const std::string& text);

private:
    FILE* file_ = nullptr;
    bool verbose_ = false;
    bool monotonic_ = false;
};

// Bytes as readable text: printable ASCII as is, CR and LF as \r and \n, the rest as \xNN.
std::string escaped(const std::string& bytes);

} // namespace sim

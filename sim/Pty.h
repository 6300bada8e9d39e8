#pragma once

#include <string>

// The device's end of the line: a pseudo-terminal pair in raw mode. The program under test opens
// the slave by its path; the simulator talks through the master.
//
// The simulator keeps a slave descriptor of its own open for the life of the line. Without it,
// Linux reports a hang-up on the master (poll wakes at once with POLLHUP, read fails with EIO)
// whenever no program has the slave open, that is before the first open and after every close.
// With it the master simply stays quiet while the program is away, and the line settings stay
// readable.
namespace sim {

class Pty {
public:
    Pty() = default;
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    // Opens a new pair, and with a non-empty `link` points a symbolic link at the slave. Returns
    // an error text, empty on success.
    std::string open(const std::string& link);
    // Closes the pair (the program on the slave then gets a hang-up) and removes the link.
    void close();

    bool isOpen() const { return master_ >= 0; }
    int masterFd() const { return master_; }
    const std::string& path() const { return path_; }

    // The speed the program on the slave has set, in bits per second (0 when unknown).
    int baudRate() const;

private:
    std::string makeLink(const std::string& link);
    void removeLink();

    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::string link_;
};

// Bits per second for a termios speed constant and back; 0 / false when not a standard speed.
int baudFromSpeed(unsigned speed);
bool isStandardBaud(int baud);

} // namespace sim

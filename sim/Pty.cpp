/*
 * Manages a raw-mode pseudo-terminal pair. open() replaces any earlier pair, makes the master
 * non-blocking, and can publish the slave under a symbolic link. The link is replaced atomically
 * and removed on close() only if it still points at this pair. baudRate() reads the speed the
 * program on the slave has set, using the termios-to-bit-rate table also behind baudFromSpeed()
 * and isStandardBaud().
 */
#include "Pty.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

struct SpeedEntry {
    speed_t speed;
    int baud;
};

// Both lookups scan this table linearly. An unlisted speed gives 0 or false.
constexpr SpeedEntry Speeds[] = {
    {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
    {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
    {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
    {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
};

void makeRaw(int fd)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return;
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
}

std::string errorText(const std::string& what) { return what + ": " + std::strerror(errno); }

} // namespace

int baudFromSpeed(unsigned speed)
{
    for (const SpeedEntry& e : Speeds) {
        if (e.speed == speed)
            return e.baud;
    }
    return 0;
}

bool isStandardBaud(int baud)
{
    for (const SpeedEntry& e : Speeds) {
        if (e.baud == baud)
            return true;
    }
    return false;
}

Pty::~Pty() { close(); }

std::string Pty::open(const std::string& link)
{
    // Closes any previous pair and link first, so the object never holds two pairs.
    close();
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
        master_ = slave_ = -1;
        return errorText("openpty");
    }
    // Close-on-exec keeps the descriptors out of programs started from this process.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    // Only the master is non-blocking, so reads and writes on it return EAGAIN rather than
    // waiting.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    // Raw mode passes bytes unchanged, with no echo, line editing or CR/LF translation.
    makeRaw(slave_);
    makeRaw(master_);
    const char* name = ttyname(slave_);
    // Every failure after openpty closes the pair again, so an error leaves the object closed.
    if (name == nullptr) {
        std::string error = errorText("ttyname");
        close();
        return error;
    }
    path_ = name;
    if (!link.empty()) {
        std::string error = makeLink(link);
        if (!error.empty()) {
            close();
            return error;
        }
    }
    return {};
}

void Pty::close()
{
    removeLink();
    if (master_ >= 0)
        ::close(master_);
    if (slave_ >= 0)
        ::close(slave_);
    master_ = slave_ = -1;
    path_.clear();
}

int Pty::baudRate() const
{
    termios t{};
    if (slave_ < 0 || tcgetattr(slave_, &t) != 0)
        return 0;
    // Takes the output speed from the slave's current settings. A speed missing from the table
    // gives 0.
    return baudFromSpeed(cfgetospeed(&t));
}

// Replaces an existing symbolic link atomically, but never a file or folder of another kind.
std::string Pty::makeLink(const std::string& link)
{
    struct stat st {};
    // lstat does not follow links, so an existing link is replaced but a regular file or folder is
    // refused.
    if (lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
        return link + ": exists and is not a symbolic link";
    // The link is built under a temporary name containing the process ID, then renamed over the
    // target in one step.
    const std::string temporary = link + ".new" + std::to_string(getpid());
    ::unlink(temporary.c_str());
    if (symlink(path_.c_str(), temporary.c_str()) != 0)
        return errorText("symlink " + temporary);
    if (rename(temporary.c_str(), link.c_str()) != 0) {
        std::string error = errorText("rename " + link);
        ::unlink(temporary.c_str());
        return error;
    }
    link_ = link;
    return {};
}

// Removes the link only while it still points at this line.
void Pty::removeLink()
{
    if (link_.empty())
        return;
    char target[PATH_MAX];
    const ssize_t n = readlink(link_.c_str(), target, sizeof target - 1);
    // readlink does not terminate its result, so only n bytes are compared. A link that now points
    // elsewhere is left alone.
    if (n >= 0 && std::string(target, static_cast<size_t>(n)) == path_)
        ::unlink(link_.c_str());
    link_.clear();
}

} // namespace sim

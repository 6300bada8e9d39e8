/*
 * Runs a second copy of the test binary that holds a serial line open, and talks to it through
 * one-line commands and replies on its standard streams. The parent side starts the child and
 * reads replies against a deadline. The child side, chosen by HoldPortIfAsked, either keeps a
 * QSerialPort open or opens the line itself, takes an flock and sets raw termios. Between watch
 * and report, it reads the settings back without pause and reports what differed.
 */
#include "support/PortHolder.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSerialPort>

#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace lumo::test {

bool PortHolder::hold(const QString& path)
{
    process_.start(QCoreApplication::applicationFilePath(), {"--hold-port", path});
    return process_.waitForReadyRead(5000) && process_.readLine().trimmed() == "holding";
}

bool PortHolder::holdLocked(const QString& path, int baud, unsigned iflag)
{
    process_.start(QCoreApplication::applicationFilePath(),
                   {"--hold-port-locked", path, QString::number(baud), QString::number(iflag)});
    return readReply(5000) == "holding";
}

bool PortHolder::watch()
{
    process_.write("watch\n");
    return readReply(5000) == "watching";
}

QString PortHolder::changesSeen()
{
    process_.write("report\n");
    const QString reply = readReply(5000);
    // Maps "unchanged" to an empty string so callers can test isEmpty. Any other reply, including
    // the no-reply text, is returned as it stands.
    return reply == "unchanged" ? QString() : reply;
}

QString PortHolder::readReply(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Waits in slices until a whole line is there or the deadline passes. Each slice lasts at
    // least 1 ms, so the last one still waits.
    while (!process_.canReadLine() && !deadline.hasExpired())
        if (!process_.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
    if (!process_.canReadLine())
        return QStringLiteral("(no reply from the holder: %1)")
            .arg(QString::fromLocal8Bit(process_.readAllStandardError()));
    return QString::fromLocal8Bit(process_.readLine()).trimmed();
}

void PortHolder::release()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.kill();
    process_.waitForFinished();
}

namespace {

speed_t SpeedOf(int baud)
{
    switch (baud) {
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return B0;
    }
}

struct LineState {
    termios tio{};
    // Stays -1 when the exclusive flag cannot be read, so two unread states compare equal.
    int exclusive = -1;
};

bool ReadLine(int fd, LineState& s)
{
    if (::tcgetattr(fd, &s.tio) != 0)
        return false;
#ifdef TIOCGEXCL
    if (::ioctl(fd, TIOCGEXCL, &s.exclusive) != 0)
        s.exclusive = -1;
#endif
    return true;
}

// What differs between the line as set and as read, in words; empty when nothing does.
std::string Difference(const LineState& set, const LineState& now)
{
    std::string d;
    auto field = [&](const char* name, unsigned long a, unsigned long b) {
        if (a != b)
            d += std::string(d.empty() ? "" : ", ") + name + " " + std::to_string(a) + " -> " +
                 std::to_string(b);
    };
    field("speed", cfgetospeed(&set.tio), cfgetospeed(&now.tio));
    field("input speed", cfgetispeed(&set.tio), cfgetispeed(&now.tio));
    field("c_iflag", set.tio.c_iflag, now.tio.c_iflag);
    field("c_oflag", set.tio.c_oflag, now.tio.c_oflag);
    field("c_cflag", set.tio.c_cflag, now.tio.c_cflag);
    field("c_lflag", set.tio.c_lflag, now.tio.c_lflag);
    if (std::memcmp(set.tio.c_cc, now.tio.c_cc, sizeof set.tio.c_cc) != 0)
        field("c_cc", 0, 1);
    field("exclusive mode", (unsigned long)set.exclusive, (unsigned long)now.exclusive);
    return d;
}

bool StdinHasLine()
{
    pollfd p{STDIN_FILENO, POLLIN, 0};
    // Returns true as soon as any input is readable, not only a whole line. The zero timeout means
    // it never waits.
    return ::poll(&p, 1, 0) > 0;
}

std::string ReadCommand()
{
    std::string line;
    char c;
    while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n')
        line += c;
    // Stops at a newline or at end of input, and returns an empty string when nothing was read.
    return line;
}

// Holds the line locked at the settings asked for; on "watch" reads them back without pause until
// "report", then tells each difference seen (or that none was).
int HoldLocked(const char* path, int baud, unsigned iflag)
{
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // LOCK_NB makes a lock held elsewhere fail at once instead of waiting.
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return 1;
    LineState set;
    if (!ReadLine(fd, set))
        return 1;
    cfmakeraw(&set.tio);
    set.tio.c_iflag = iflag;
    set.tio.c_cflag |= CLOCAL | CREAD;
    set.tio.c_cc[VMIN] = 1;
    set.tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&set.tio, SpeedOf(baud)) != 0 || cfsetospeed(&set.tio, SpeedOf(baud)) != 0 ||
        ::tcsetattr(fd, TCSANOW, &set.tio) != 0 || !ReadLine(fd, set))
        return 1;
    printf("holding\n");
    fflush(stdout);
    for (;;) {
        const std::string command = ReadCommand();
        // An empty line ends the holder with 0, just as closed input does.
        if (command.empty())
            return 0; // the test is gone
        if (command == "watch") {
            printf("watching\n");
            fflush(stdout);
            std::string first; // every difference seen, once
            for (unsigned long n = 0;; ++n) {
                LineState now;
                if (!ReadLine(fd, now)) {
                    first = "tcgetattr failed";
                    break;
                }
                const std::string d = Difference(set, now);
                // Each distinct difference is added once, and nothing more is added once the text
                // passes 1000 characters.
                if (!d.empty() && first.find(d) == std::string::npos && first.size() < 1000)
                    first += (first.empty() ? "" : "; ") + d;
                // Standard input is checked every 64 reads (at n = 0, 64, 128 and so on), which
                // keeps the reads of the line nearly continuous.
                if (n % 64 == 0 && StdinHasLine())
                    break;
            }
            ReadCommand(); // "report"
            LineState now;
            std::string last = ReadLine(fd, now) ? Difference(set, now) : "tcgetattr failed";
            if (first.empty() && last.empty())
                printf("unchanged\n");
            else
                printf("changed: %s; at the end: %s\n", first.empty() ? "-" : first.c_str(),
                       last.empty() ? "as set" : last.c_str());
            fflush(stdout);
        }
    }
}

} // namespace

int HoldPortIfAsked(int argc, char** argv)
{
    // The locked form runs without a Qt application and uses raw file calls only.
    if (argc == 5 && QByteArray(argv[1]) == "--hold-port-locked")
        return HoldLocked(argv[2], atoi(argv[3]), unsigned(strtoul(argv[4], nullptr, 10)));
    if (argc != 3 || QByteArray(argv[1]) != "--hold-port")
        return -1;
    QCoreApplication app(argc, argv);
    QSerialPort port(QString::fromLocal8Bit(argv[2]));
    if (!port.open(QIODevice::ReadWrite))
        return 1;
    printf("holding\n");
    fflush(stdout);
    // The event loop keeps the port open until the process is killed.
    return app.exec();
}

} // namespace lumo::test

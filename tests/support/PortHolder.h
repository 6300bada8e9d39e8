#pragma once

#include <QProcess>
#include <QString>

namespace lumo::test {

// Another process that holds a serial line open, as a terminal program left running would: the
// test binary itself, started again with "--hold-port PATH" (or "--hold-port-locked PATH BAUD
// IFLAG"). The destructor ends it.
class PortHolder {
public:
    PortHolder() = default;
    ~PortHolder() { release(); }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    // Starts the holder and waits until it has the line open; false when it could not.
    bool hold(const QString& path);
    // A holder as pyserial's exclusive mode leaves one: the line open, locked with flock, at `baud`
    // with the input flags `iflag` (the rest raw). False when it could not.
    bool holdLocked(const QString& path, int baud, unsigned iflag);
    // The locked holder reads its line's settings (termios, exclusive mode) without pause from
    // watch() to changesSeen(), which says what it saw differ from what it set: empty when
    // nothing did, ever, and nothing differs now.
    bool watch();
    QString changesSeen();
    void release();

private:
    QString readReply(int timeoutMs);

    QProcess process_;
};

// For a test's main(): when the arguments are "--hold-port PATH" or "--hold-port-locked PATH BAUD
// IFLAG", opens the line and keeps it until killed, and returns the exit code (1: the line did not
// open). Otherwise returns -1 and the test runs.
int HoldPortIfAsked(int argc, char** argv);

} // namespace lumo::test

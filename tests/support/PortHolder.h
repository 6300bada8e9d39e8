#pragma once

#include <QProcess>
#include <QString>

namespace lumo::test {

// Another process that holds a serial line open, as a terminal program left running would: the
// test binary itself, started again with "--hold-port PATH". The destructor ends it.
class PortHolder {
public:
    PortHolder() = default;
    ~PortHolder() { release(); }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    // Starts the holder and waits until it has the line open; false when it could not.
    bool hold(const QString& path);
    void release();

private:
    QProcess process_;
};

// For a test's main(): when the arguments are "--hold-port PATH", opens the line and keeps it
// until killed, and returns the exit code (1: the line did not open). Otherwise returns -1 and the
// test runs.
int HoldPortIfAsked(int argc, char** argv);

} // namespace lumo::test

#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace lumo::test {

// A template for a QTemporaryDir that holds transmitters' logs: on a memory file system where
// there is one. On a disk busy with other writers a log line's write can take 100 ms and more, and
// the transmitter, which writes each line as it happens, answers that much later.
QString LogDirTemplate();

// The virtual transmitter (lumo-sim) as a child process of a test: starts it, reads the path of
// its line, sends it commands and waits for their "ok". The waits run the event loop, so ports
// and timers of the test keep working meanwhile. The destructor kills a simulator still running.
class SimProcess {
public:
#ifdef LUMO_SIM_BINARY
    SimProcess() : SimProcess(QStringLiteral(LUMO_SIM_BINARY)) {}
#endif
    explicit SimProcess(const QString& binary);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Starts the simulator with the arguments and waits for the line's path. False on failure;
    // errorText() then says why.
    bool start(const QStringList& arguments = {}, int timeoutMs = 5000);

    // The line to open, as printed by the simulator; changed by "plug", empty after "unplug".
    QString ptyPath() const { return ptyPath_; }

    // Sends one command line and waits for its "ok". Returns false on "error: ..." or time-out.
    // The lines printed before the "ok" go to `output` when given.
    bool command(const QString& line, QStringList* output = nullptr, int timeoutMs = 5000);
    // The first line a command prints ("stats", "get REG", "path"); empty on failure.
    QString query(const QString& line);

    // Asks the simulator to quit and waits; kills it if it does not.
    void stop();
    bool isRunning() const { return process_.state() != QProcess::NotRunning; }

    QString errorText() const { return error_; }
    // What the simulator wrote to standard error (its log with --verbose).
    QByteArray standardError();

private:
    bool waitForLine(QString& line, int timeoutMs);

    QString binary_;
    QProcess process_;
    QString ptyPath_;
    QString error_;
    QByteArray stderr_;
};

} // namespace lumo::test

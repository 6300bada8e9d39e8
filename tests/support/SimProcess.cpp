/*
 * Drives a simulator child process over its standard input and output. start() reads the line path
 * the simulator prints first. command() sends one line and collects reply lines until "ok" or
 * "error:". Every wait goes through waitForLine, which runs a local event loop. ptyPath_ follows
 * plug and unplug, and standard error is gathered on demand.
 */
#include "SimProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace lumo::test {

QString LogDirTemplate()
{
    // /dev/shm is used only when it is a writable folder. QTemporaryDir replaces the XXXXXX.
    const QString shm = QStringLiteral("/dev/shm");
    const QFileInfo info(shm);
    return (info.isDir() && info.isWritable() ? shm : QDir::tempPath()) +
           QStringLiteral("/lumo-test-XXXXXX");
}

SimProcess::SimProcess(const QString& binary) : binary_(binary)
{
#ifdef Q_OS_LINUX
    // A test that dies without running its destructors must not leave the simulator behind.
    process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
}

SimProcess::~SimProcess()
{
    if (isRunning()) {
        process_.kill();
        process_.waitForFinished(2000);
    }
}

bool SimProcess::start(const QStringList& arguments, int timeoutMs)
{
    error_.clear();
    process_.setProgram(binary_);
    process_.setArguments(arguments);
    process_.start();
    if (!process_.waitForStarted(timeoutMs)) {
        error_ = QStringLiteral("cannot start %1: %2").arg(binary_, process_.errorString());
        return false;
    }
    QString line;
    // The first line must be an absolute path. Otherwise the error carries that line and what the
    // process wrote to standard error.
    if (!waitForLine(line, timeoutMs) || !line.startsWith(QLatin1Char('/'))) {
        error_ = QStringLiteral("no line path from %1: %2 %3")
                     .arg(binary_, line, QString::fromLocal8Bit(standardError()));
        return false;
    }
    ptyPath_ = line;
    return true;
}

bool SimProcess::command(const QString& line, QStringList* output, int timeoutMs)
{
    error_.clear();
    if (!isRunning()) {
        error_ = QStringLiteral("the simulator is not running");
        return false;
    }
    process_.write(line.toUtf8() + '\n');
    QStringList lines;
    // One deadline covers every reply line, so a command that prints many lines still ends within
    // timeoutMs in all.
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        QString reply;
        if (!waitForLine(reply, int(deadline.remainingTime()))) {
            error_ = QStringLiteral("no answer to \"%1\"").arg(line);
            return false;
        }
        if (reply == QLatin1String("ok"))
            break;
        if (reply.startsWith(QLatin1String("error:"))) {
            error_ = reply;
            return false;
        }
        lines << reply;
    }
    // Only the bare names match, and "plug" takes the new path from its first output line.
    const QString name = line.trimmed();
    if (name == QLatin1String("plug") && !lines.isEmpty())
        ptyPath_ = lines.first();
    else if (name == QLatin1String("unplug"))
        ptyPath_.clear();
    if (output != nullptr)
        *output = lines;
    return true;
}

QString SimProcess::query(const QString& line)
{
    QStringList lines;
    if (!command(line, &lines) || lines.isEmpty())
        return {};
    return lines.first();
}

void SimProcess::stop()
{
    if (!isRunning())
        return;
    process_.write("quit\n");
    // A simulator that has not quit after 3 s is killed.
    if (!process_.waitForFinished(3000)) {
        process_.kill();
        process_.waitForFinished(2000);
    }
}

QByteArray SimProcess::standardError()
{
    // readAllStandardError drains the buffer, so the text is kept in stderr_ and each call returns
    // everything written so far.
    stderr_ += process_.readAllStandardError();
    return stderr_;
}

// Waits, running the event loop, until a whole line is on standard output, the process ends,
// or the time is up.
bool SimProcess::waitForLine(QString& line, int timeoutMs)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
    QObject::connect(&process_, &QProcess::finished, &loop, &QEventLoop::quit);
    // A negative time becomes 0, so the timer fires at once.
    timer.start(qMax(0, timeoutMs));
    // A line that is already buffered is returned without waiting, even after the process has
    // ended. Each readyRead, finish or time-out wakes the loop to check again.
    while (!process_.canReadLine()) {
        if (!timer.isActive() || !isRunning())
            return false;
        loop.exec();
    }
    line = QString::fromUtf8(process_.readLine()).trimmed();
    return true;
}

} // namespace lumo::test

/*
 * Turns SIGINT and SIGTERM into a call on the Qt event loop through a connected socket pair: the
 * handler writes one byte into one end, and a socket notifier on the other end drains it and runs
 * the stored function, so the function never runs inside the signal handler.
 */
#include "cli/Interrupt.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace lumo::cli {

#ifdef Q_OS_UNIX
namespace {

int SignalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe calls here; a full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t n = ::write(SignalPipe[0], &byte, 1);
}

} // namespace

void CatchInterrupt(std::function<void()> onInterrupt)
{
    // The pair is made once; a later call, or one whose socketpair fails, returns without
    // installing anything.
    if (SignalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, SignalPipe) != 0)
        return;
    auto* notifier =
        new QSocketNotifier(SignalPipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(
        notifier, &QSocketNotifier::activated, notifier, [onInterrupt = std::move(onInterrupt)] {
            char buffer[16];
            [[maybe_unused]] const ssize_t n = ::read(SignalPipe[1], buffer, sizeof buffer);
            onInterrupt();
        });
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
#else
void CatchInterrupt(std::function<void()>) {}
#endif

} // namespace lumo::cli

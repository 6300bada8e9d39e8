#include "platform/EndSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumo::platform {

namespace {

int SignalPipe[2] = {-1, -1};
std::function<void()> OnEnd;

void OnSignal(int)
{
    // The code the signal interrupted may be about to read errno of its own failed call.
    const int saved = errno;
    const char byte = 1;
    // Only async-signal-safe calls here; a full pipe already holds a wake-up.
    while (::write(SignalPipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    errno = saved;
}

} // namespace

void CatchEndSignals(std::function<void()> onEnd)
{
    OnEnd = std::move(onEnd);
    if (!OnEnd || SignalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, SignalPipe) != 0)
        return;
    // The handler must never block on a full pipe.
    ::fcntl(SignalPipe[0], F_SETFL, ::fcntl(SignalPipe[0], F_GETFL) | O_NONBLOCK);
    auto* notifier =
        new QSocketNotifier(SignalPipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char buffer[16];
        [[maybe_unused]] const ssize_t n = ::read(SignalPipe[1], buffer, sizeof buffer);
        if (OnEnd)
            OnEnd();
    });
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal ignored from the start stays ignored: `nohup`, or a job a shell runs in the
        // background, means it.
        struct sigaction old = {};
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
    }
}

} // namespace lumo::platform

// The start-up figure: time to the end of the first window initialisation, peak memory.
#include "Figures.h"

#include "Harness.h"
#include "app/Application.h"
#include "app/StartUp.h"

#include <QProcess>

#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lumo::bench {

namespace {

// Peak resident memory of the real tool, started on its own for a while and then stopped.
long toolPeakKb(const QString& binary, int ms)
{
    const QByteArray path = binary.toLocal8Bit();
    char* argv[] = {const_cast<char*>(path.constData()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, path.constData(), nullptr, nullptr, argv, environ) != 0)
        return -1;
    usleep(useconds_t(ms) * 1000);
    kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return -1;
    return usage.ru_maxrss;
}

} // namespace

Row startUp(const Settings& s)
{
    const int runs = std::max(3, int(6 * s.scale));
    std::vector<double> ms;
    std::vector<double> mb;
    for (int i = 0; i < runs; ++i) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const int64_t t0 = monotonicNs();
        child.start(s.self, {QStringLiteral("--startup-child")});
        if (!child.waitForFinished(10000) || child.exitCode() != 0)
            fail(QStringLiteral("the start-up run failed"));
        // "initialised NS peak-kb KB"
        const QStringList out =
            QString::fromUtf8(child.readAllStandardOutput()).simplified().split(' ');
        if (out.size() < 4 || out.at(0) != QLatin1String("initialised"))
            fail(QStringLiteral("no result from the start-up run"));
        ms.push_back(double(out.at(1).toLongLong() - t0) / 1e6);
        mb.push_back(out.at(3).toDouble() / 1024);
    }
    const double toolMb = double(toolPeakKb(s.toolBinary, 1500)) / 1024;
    const Spread t = spread(ms);
    const Spread m = spread(mb);
    return {QStringLiteral("start-up"),
            QStringLiteral("from starting the process to the end of the first window "
                           "initialisation, %1 runs; peak resident memory (VmHWM) then, and of "
                           "lumo-config itself after 1.5 s")
                .arg(runs),
            QStringLiteral("median %1 ms (%2 to %3); %4 MB (lumo-config: %5 MB)")
                .arg(num(t.median, 1), num(t.min, 1), num(t.max, 1), num(m.max, 1), num(toolMb, 1)),
            QStringLiteral("<= 300 ms; <= 60 MB"),
            t.max <= 300 && m.max <= 60 && toolMb > 0 && toolMb <= 60};
}

int startUpChild(int argc, char** argv)
{
    Application app(argc, argv);
    StartUp windows(app.arguments());
    TForm1* form = windows.Form1.get();
    QObject::connect(form, &TForm1::closed, &app, &QCoreApplication::quit);
    // Connected after the window's own handler, so this runs when the initialisation has ended.
    QObject::connect(&form->ControlsDeleteTimer, &Timer::tick, &app, [form] {
        const int64_t now = monotonicNs();
        printf("initialised %lld peak-kb %ld\n", static_cast<long long>(now), peakResidentKb());
        fflush(stdout);
        form->close();
    });
    form->show();
    return app.exec();
}

} // namespace lumo::bench

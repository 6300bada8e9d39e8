// The start-up figure: time to the end of the first window initialisation, peak memory.
#include "Figures.h"

#include "Harness.h"
#include "app/Application.h"
#include "app/StartUp.h"

#include <QProcess>
#include <QTimer>

#include <map>

#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Lets posix_spawn in toolPeakKb hand the bench's own environment to the spawned tool.
extern char** environ;

namespace lumo::bench {

namespace {

// Peak resident memory of the real tool, started on its own for a while and then stopped.
long toolPeakKb(const QString& binary, int ms)
{
    const QByteArray path = binary.toLocal8Bit();
    char* argv[] = {const_cast<char*>(path.constData()), nullptr};
    pid_t pid = 0;
    // The binary is started by its path as given, with no file actions or attributes, so it shares
    // the bench's terminal and descriptors; a failed spawn gives -1.
    if (posix_spawn(&pid, path.constData(), nullptr, nullptr, argv, environ) != 0)
        return -1;
    // The tool runs undisturbed for `ms` before it is asked to stop, so its peak covers its own
    // start-up.
    usleep(useconds_t(ms) * 1000);
    kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    // wait4 both reaps the child and fills its resource usage, whose ru_maxrss is the peak
    // resident size in kilobytes; -1 makes startUp's toolMb negative, which fails the toolMb > 0
    // check.
    if (wait4(pid, &status, 0, &usage) != pid)
        return -1;
    return usage.ru_maxrss;
}

} // namespace

// One start of a child that prints "WORD NS peak-kb KB [WORD NS ...]": each word's time from the
// start, in ms, and the peak memory in MB.
struct ChildRun {
    // Each word's time in ms from runChild's own t0; a word that comes twice keeps its last time.
    std::map<QString, double> ms;
    // Stays 0 when no "peak-kb" pair came, which runChild treats as no result.
    double mb = 0;
};

// Standard error goes straight to the bench's, standard output is kept for parsing; a run that
// does not end within 10 s or exits non-zero stops the bench through fail.
ChildRun runChild(const QString& program, const QStringList& arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Taken just before the start, so each time includes starting the process; the child prints
    // raw monotonicNs stamps, and subtracting this t0 turns them into times from the start.
    const int64_t t0 = monotonicNs();
    child.start(program, arguments);
    if (!child.waitForFinished(10000) || child.exitCode() != 0)
        fail(QStringLiteral("the start-up run of %1 failed").arg(program));
    // simplified() turns the child's one line (and any newline) into single spaces, so words and
    // values alternate: "shown 5000000 initialised 120000000 peak-kb 40960" with t0 = 0 gives
    // shown 5 ms, initialised 120 ms and 40 MB.
    const QStringList out =
        QString::fromUtf8(child.readAllStandardOutput()).simplified().split(' ');
    ChildRun run;
    // i + 1 < size leaves out a trailing word that has no value after it.
    for (qsizetype i = 0; i + 1 < out.size(); i += 2) {
        if (out.at(i) == QLatin1String("peak-kb"))
            run.mb = out.at(i + 1).toDouble() / 1024;
        else
            run.ms[out.at(i)] = double(out.at(i + 1).toLongLong() - t0) / 1e6;
    }
    if (run.ms.empty() || run.mb <= 0)
        fail(QStringLiteral("no result from the start-up run of %1").arg(program));
    return run;
}

Row startUp(const Settings& s)
{
    // The tool and the minimal program in turn, so that the machine's load falls on both alike.
    const int runs = std::max(3, int(6 * s.scale));
    std::vector<double> ms, shown, minimal, mb, minimalMb;
    for (int i = 0; i < runs; ++i) {
        const ChildRun tool = runChild(s.self, {QStringLiteral("--startup-child")});
        const ChildRun bare = runChild(s.minimalBinary, {});
        // The tool must report both marks and the minimal program its "shown" mark, or the whole
        // figure fails.
        if (!tool.ms.count(QStringLiteral("initialised")) || !tool.ms.count(QStringLiteral("shown")) ||
            !bare.ms.count(QStringLiteral("shown")))
            fail(QStringLiteral("no result from the start-up run"));
        ms.push_back(tool.ms.at(QStringLiteral("initialised")));
        shown.push_back(tool.ms.at(QStringLiteral("shown")));
        minimal.push_back(bare.ms.at(QStringLiteral("shown")));
        mb.push_back(tool.mb);
        minimalMb.push_back(bare.mb);
    }
    const double toolMb = double(toolPeakKb(s.toolBinary, 1500)) / 1024;
    // The pass needs the slowest initialisation within 300 ms and the highest peak of the tool
    // child within 60 MB, besides a valid peak of the separate binary.
    const Spread t = spread(ms);
    const Spread m = spread(mb);
    return {QStringLiteral("start-up"),
            QStringLiteral("from starting the process to the end of the first window "
                           "initialisation (100 ms after the window is made, by design), and to "
                           "the event loop's first pass after the window was shown; beside it, "
                           "the same for a Qt Widgets program with one window and one combo "
                           "box; %1 runs of each in turn; peak resident memory (VmHWM) then, and "
                           "of lumo-config itself after 1.5 s")
                .arg(runs),
            QStringLiteral("median %1 ms (%2 to %3), shown at %4 ms; the minimal program shown "
                           "at %5 ms (%6 to %7); %8 MB (minimal program %9 MB; lumo-config: "
                           "%10 MB)")
                .arg(num(t.median, 1), num(t.min, 1), num(t.max, 1), num(spread(shown).median, 1),
                     num(spread(minimal).median, 1), num(spread(minimal).min, 1),
                     num(spread(minimal).max, 1), num(m.max, 1),
                     num(spread(minimalMb).max, 1))
                .arg(num(toolMb, 1)),
            QStringLiteral("<= 300 ms; <= 60 MB"),
            t.max <= 300 && m.max <= 60 && toolMb > 0 && toolMb <= 60};
}

// The child side of runChild: it prints "shown NS " and then "initialised NS peak-kb KB" on one
// line and exits 0 once the window closes.
int startUpChild(int argc, char** argv)
{
    Application app(argc, argv);
    StartUp windows(app.arguments());
    TForm1* form = windows.Form1.get();
    // Closing the window ends app.exec(), so the process exits after printing its marks.
    QObject::connect(form, &TForm1::closed, &app, &QCoreApplication::quit);
    // Connected after the window's own handler, so this runs when the initialisation has ended.
    QObject::connect(&form->ControlsDeleteTimer, &Timer::tick, &app, [form] {
        const int64_t now = monotonicNs();
        // fflush is needed because stdout is a pipe here and the process closes the window right
        // after; the earlier "shown" text has no newline and so shares this line.
        printf("initialised %lld peak-kb %ld\n", static_cast<long long>(now), peakResidentKb());
        fflush(stdout);
        form->close();
    });
    form->show();
    // A zero-time single shot fires on the event loop's first pass after show(), which is the
    // "shown" mark.
    QTimer::singleShot(0, &app, [] {
        printf("shown %lld ", static_cast<long long>(monotonicNs()));
    });
    return app.exec();
}

} // namespace lumo::bench

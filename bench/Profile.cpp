// A plain polling run for profilers: the tool connected to lumo-sim at a given period for a given
// time, and what it cost per request. Runs under valgrind or perf as it is; the measured stretch is
// profiledPolling(), so that callgrind can collect that function alone:
//   valgrind --tool=callgrind --toggle-collect='*profiledPolling*'
//            build/bench/lumo-bench --profile 0 20
// and the paint of a changed reading alone, counted per change (twice COUNT changes):
//   valgrind --tool=callgrind --toggle-collect='*profiledPaints*' build/bench/lumo-bench --paint
//   2000
#include "Figures.h"

#include "Harness.h"
#include "app/Application.h"
#include "poll/Readings.h"
#include "poll/ReplyHandler.h"
#include "support/SimProcess.h"

#include <QAbstractEventDispatcher>
#include <QLocale>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace lumo::bench {

namespace {

// The counters of one stretch of polling.
struct Sample {
    uint64_t answered = 0;
    int64_t ns = 0;
    double cpu = 0;
    Wakeups wakeups;
    uint64_t awakes = 0; // passes of the event dispatcher (its awake() signal)
};

uint64_t awakeCount = 0;

// Kept out of line so that a profiler can name it.
__attribute__((noinline)) Sample profiledPolling(test::SimProcess& sim, int ms)
{
    Sample s;
    const uint64_t a0 = BenchWindow::answered(sim);
    const int64_t t0 = monotonicNs();
    const double c0 = processCpuSeconds();
    const Wakeups k0 = wakeups();
    const uint64_t n0 = awakeCount;
    runFor(ms);
    s.awakes = awakeCount - n0;
    s.wakeups = wakeups() - k0;
    s.cpu = processCpuSeconds() - c0;
    s.ns = monotonicNs() - t0;
    s.answered = BenchWindow::answered(sim) - a0;
    return s;
}

// How the readings change in a paint run: back to back, or each change after a pause, as the
// poll's replies come, and then either each reading painted on its own (as each reply is handled)
// or both in one pass.
struct PaintPace {
    int pauseUs = 0;
    bool together = false;
};

void pause(int us)
{
    if (us <= 0)
        return;
    const timespec t{us / 1000000, long(us % 1000000) * 1000};
    nanosleep(&t, nullptr);
}

// The readings changed `count` times each through the window's view, as the reply handler changes
// them, each change painted as the reply handler's final event processing paints it.
void changeReadings(TForm1& form, int count, PaintPace pace = {})
{
    const QChar separator = QLocale().decimalPoint().at(0);
    for (int i = 0; i < count; ++i) {
        // The transmitter's wave: an input reading with one decimal, and the current it gives.
        const int reading = 1000 + (i * 37) % 2000;
        pause(pace.pauseUs);
        form.setText(Control::ADC_Text, InsertDecimalPoint(QString::number(reading), 1));
        if (!pace.together) {
            QCoreApplication::processEvents();
            pause(pace.pauseUs);
        }
        form.setText(Control::ResultText, FormatOutputCurrent(reading * 31, separator));
        QCoreApplication::processEvents();
    }
}

// The same, kept out of line so that a profiler can name it.
__attribute__((noinline)) void profiledPaints(TForm1& form, int count, PaintPace pace)
{
    changeReadings(form, count, pace);
    asm volatile("" ::: "memory"); // no tail call: the work stays inside this function's frame
}

} // namespace

int paintRun(int argc, char** argv)
{
    if (argc < 3) {
        fputs("Usage: lumo-bench --paint COUNT [PAUSE_MS [together]]\n", stderr);
        return 2;
    }
    const int count = std::atoi(argv[2]);
    PaintPace pace;
    if (argc > 3)
        pace.pauseUs = int(std::atof(argv[3]) * 1000);
    pace.together = argc > 4 && std::strcmp(argv[4], "together") == 0;
    Application app(argc, argv);
    BenchWindow w(-1);
    runFor(200);
    // The glyphs of each font, each pair's advance and each glyph blended are looked up at the
    // first paints that need them; then the paint is what it costs from then on.
    changeReadings(w.form, 500);
    const int pauses = pace.pauseUs > 0 ? (pace.together ? count : 2 * count) : 0;
    // What the pauses cost on their own (going to sleep and waking), taken off below.
    double pauseCpu = 0;
    if (pauses > 0) {
        const double p0 = processCpuSeconds();
        for (int i = 0; i < pauses; ++i)
            pause(pace.pauseUs);
        pauseCpu = processCpuSeconds() - p0;
    }
    const double c0 = processCpuSeconds();
    profiledPaints(w.form, count, pace);
    const double cpu = processCpuSeconds() - c0 - pauseCpu;
    printf("%d changes of each reading%s: %.1f us of CPU per changed reading", count,
           pace.pauseUs > 0 ? (pace.together ? ", both after a pause and painted together"
                                             : ", each after a pause and painted on its own")
                            : "",
           cpu / (2.0 * count) * 1e6);
    if (pauses > 0)
        printf(" (the pauses' own %.1f us each taken off)", pauseCpu / pauses * 1e6);
    printf("\n");
    return 0;
}

int profileRun(int argc, char** argv)
{
    if (argc < 4) {
        fputs("Usage: lumo-bench --profile PERIOD_MS SECONDS [steady]\n"
              "PERIOD_MS -1: the default; steady: the readings do not change (nothing to paint)\n",
              stderr);
        return 2;
    }
    const int period = std::atoi(argv[2]);
    const int ms = int(std::atof(argv[3]) * 1000);
    Application app(argc, argv);
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake,
                     [] { ++awakeCount; });
    BenchWindow w(period);
    test::SimProcess& sim = w.addSim();
    if (argc > 4 && std::strcmp(argv[4], "steady") == 0 && !sim.command(QStringLiteral("wave off")))
        fail(sim.errorText());
    // Under valgrind the first replies may come too slowly for the identification's 50 ms waits.
    for (int i = 0; !w.tryConnect(sim); ++i) {
        w.disconnect();
        if (i == 20)
            fail(QStringLiteral("the tool did not connect to ") + sim.ptyPath());
    }
    runFor(1000);
    const Sample s = profiledPolling(sim, ms);
    w.disconnect();

    const double n = double(s.answered);
    printf("dispatcher %s\n", QAbstractEventDispatcher::instance()->metaObject()->className());
    printf("requests %llu in %.3f s (%.1f /s)\n", static_cast<unsigned long long>(s.answered),
           double(s.ns) / 1e9, n / (double(s.ns) / 1e9));
    printf("cpu %.1f ms (%.3f %% of a core), %.1f ms per 1000 requests\n", s.cpu * 1e3,
           s.cpu / (double(s.ns) / 1e9) * 100, s.cpu / n * 1e6);
    printf("wake-ups %.2f per request (voluntary), %.2f involuntary; %.1f per second\n",
           double(s.wakeups.voluntary) / n, double(s.wakeups.involuntary) / n,
           double(s.wakeups.voluntary) / (double(s.ns) / 1e9));
    printf("dispatcher passes %.2f per request\n", double(s.awakes) / n);
    return 0;
}

} // namespace lumo::bench

// The cost of the traffic window, the chart and the recording: the poll rate, the CPU time and the
// reply-to-display latency at "Period" 0 with both windows open and a recording running, against
// the same run with them closed; and how often the chart redraws.
#include "Figures.h"

#include "Harness.h"
#include "support/SimProcess.h"
#include "ui/ChartWindow.h"
#include "ui/TrafficWindow.h"

#include <QPushButton>
#include <QTemporaryDir>

namespace lumo::bench {

namespace {

struct PollRun {
    double rate = 0;       // requests answered per second
    double msPer1000 = 0;  // CPU time per 1000 requests
    uint64_t requests = 0; // answered
    // Left at 0 in the run with the windows closed.
    double redrawsPerSecond = 0;
    // Read before the recording is stopped.
    int rows = 0; // recorded
};

// Opens "Обмен с устройством" and "График" as the menu does and starts a recording into `dir`.
void openWindowsAndRecord(BenchWindow& w, const QString& dir)
{
    w.form.N8Click();
    w.form.N9Click();
    ChartWindow& chart = *w.form.chartWindow();
    const QString path = dir + QStringLiteral("/bench.csv");
    // The chooser returns a fixed path, so starting the recording needs no dialog.
    chart.setFileChooser([path] { return path; });
    chart.RecordBtnClick();
    if (!chart.recording())
        fail(QStringLiteral("the recording did not start"));
}

PollRun pollAtZero(const Settings& s, bool windows)
{
    // Declared before w, so the directory and the recorded file outlast the window that writes to
    // it.
    QTemporaryDir dir;
    BenchWindow w(0);
    test::SimProcess& sim = w.addSim();
    w.connectTo(sim);
    if (windows)
        openWindowsAndRecord(w, dir.path());
    // The first second after connecting is left out of the measured stretch.
    runFor(1000);

    const uint64_t a0 = BenchWindow::answered(sim);
    const int64_t t0 = monotonicNs();
    const double c0 = processCpuSeconds();
    // Redraws are counted from here, so only those of the measured stretch count.
    const int r0 = windows ? w.form.chartWindow()->redraws() : 0;
    runFor(scaled(s, 30000));
    const uint64_t a1 = BenchWindow::answered(sim);
    const int64_t t1 = monotonicNs();
    const double c1 = processCpuSeconds();

    PollRun run;
    run.requests = a1 - a0;
    run.rate = double(run.requests) / seconds(t0, t1);
    // CPU seconds per request times 1e6 gives ms per 1000 requests: 0.3 s over 3000 requests gives
    // 100.
    run.msPer1000 = (c1 - c0) / double(run.requests) * 1e6;
    if (windows) {
        run.redrawsPerSecond = (w.form.chartWindow()->redraws() - r0) / seconds(t0, t1);
        run.rows = w.form.chartWindow()->recordedRows();
        w.form.chartWindow()->StopBtnClick();
    }
    w.disconnect();
    return run;
}

} // namespace

std::vector<Row> windowsOpen(const Settings& s)
{
    // The closed run comes first and gives the base that the ratio and the rate row compare
    // against.
    const PollRun closed = pollAtZero(s, false);
    const PollRun open = pollAtZero(s, true);
    const Latencies latency = latencies(0, 100, scaled(s, 20000), [](BenchWindow& w) {
        // Static, so the directory lives until the process ends and outlasts the window that the
        // latency run records with.
        static QTemporaryDir dir;
        openWindowsAndRecord(w, dir.path());
    });
    const Spread reply = spread(latency.fromReply);
    // For example 12 ms open against 5 ms closed gives 2.4, within the 3 times limit.
    const double ratio = open.msPer1000 / closed.msPer1000;

    Row rate{QStringLiteral("poll rate, windows open"),
             QStringLiteral("\"Period\" 0, \"Обмен с устройством\" and \"График\" open and a "
                            "recording running (%1 rows), requests answered per second over %2 s, "
                            "counted by the device")
                 .arg(open.rows)
                 .arg(num(scaled(s, 30000) / 1000.0, 0)),
             QStringLiteral("%1 /s (closed, the same run before: %2 /s)")
                 .arg(num(open.rate, 1), num(closed.rate, 1)),
             QStringLiteral(">= 95 % of 100 /s"), open.rate >= 95.0};
    Row cpu{QStringLiteral("CPU per 1000 requests, windows open"),
            QStringLiteral("process CPU time / requests answered, the same two runs"),
            QStringLiteral("open %1 ms, closed %2 ms (%3 times)")
                .arg(num(open.msPer1000, 1), num(closed.msPer1000, 1), num(ratio, 2)),
            QStringLiteral("<= 3 times closed"), ratio <= 3.0};
    Row latencyRow{QStringLiteral("reply-to-display latency, windows open"),
                   QStringLiteral("as the latency figure at Period 0, with both windows open and a "
                                  "recording running"),
                   QStringLiteral("median %1 ms (%2 to %3, n = %4)")
                       .arg(num(reply.median, 3), num(reply.min, 3), num(reply.max, 3))
                       .arg(reply.count),
                   QStringLiteral("median <= 1 ms"), reply.median <= 1.0};
    Row redraws{QStringLiteral("chart redraws"),
                QStringLiteral("redraws of \"График\" per second in the open run"),
                QStringLiteral("%1 /s").arg(num(open.redrawsPerSecond, 1)),
                QStringLiteral("<= 10 /s"), open.redrawsPerSecond <= 10.05};
    return {rate, cpu, latencyRow, redraws};
}

} // namespace lumo::bench

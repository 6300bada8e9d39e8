// What the operator waits for: from "Подключиться" to the first full set of readings, and
// lumo-cli's search over many ports.
#include "Figures.h"

#include "Harness.h"
#include "poll/Observer.h"
#include "poll/PollCycle.h"
#include "support/SimProcess.h"

#include <QComboBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <array>
#include <memory>

namespace lumo::bench {

namespace {

// The poll slots answered since it began listening, and the poll requests sent.
struct FirstReadings : Observer {
    std::array<bool, 5> seen{};
    int count = 0;
    int turns = 0;
    void slotTurn(uint32_t, SlotRequest, const PollSlot&) override { ++turns; }
    void slotAnswered(uint32_t slot, const PollSlot&, bool) override
    {
        if (slot < seen.size() && !seen[slot]) {
            seen[slot] = true;
            ++count;
        }
    }
};

} // namespace

Row connectToReadings(const Settings& s, int delayMs)
{
    const int runs = std::max(3, int(20 * s.scale));
    BenchWindow w(-1);
    test::SimProcess& sim = w.addSim();
    if (delayMs > 0 && !sim.command(QStringLiteral("delay %1").arg(delayMs)))
        fail(sim.errorText());
    auto* ports = w.form.findChild<QComboBox*>(QStringLiteral("ComboBox1"));
    auto* connect = w.form.findChild<QPushButton*>(QStringLiteral("ConnectBtn"));
    std::vector<double> total, exchange, clickRequests, ticks;
    for (int i = 0; i < runs; ++i) {
        ports->setEditText(sim.ptyPath());
        const uint64_t a0 = BenchWindow::answered(sim);
        // Listening from before the click: a slot answered while the click still runs counts.
        FirstReadings first;
        w.form.observers().add(&first);
        const int64_t t0 = monotonicNs();
        connect->click(); // identification, the names and the mode: the click returns after them
        const int64_t t1 = monotonicNs();
        if (!w.form.ComPort1.connected() || w.form.indicator() != IndicatorGreen)
            fail(QStringLiteral("the tool did not connect to ") + sim.ptyPath());
        // The ticks the poll must let pass by its own rules before slot 0 can go out: the idle
        // ticks left before the first cycle and the tick that starts it, slots 1 to 4 (the first
        // cycle after a connect starts past slot 0), a tick each, then the period, the tick that
        // starts the next cycle and the one that sends slot 0.
        ticks.push_back(double(QuietTicksAhead(w.form.st) + 1 + 4 +
                               std::max(w.form.st.PollPeriodTicks, 0) + 1));
        // The deadline belongs to this connect: a timer left over from an earlier one must not
        // end this wait (nor write into a flag that is gone).
        QTimer deadline;
        deadline.setSingleShot(true);
        bool late = false;
        QObject::connect(&deadline, &QTimer::timeout, [&late] { late = true; });
        deadline.start(5000);
        w.form.events.waitUntil([&] { return first.count == 5 || late; });
        const int64_t t2 = monotonicNs();
        if (first.count < 5)
            fail(QStringLiteral("connect %1: no full set of readings within 5 s (slots answered: "
                                "%2 of 5)")
                     .arg(i + 1)
                     .arg(first.count));
        total.push_back(double(t2 - t0) / 1e6);
        exchange.push_back(double(t1 - t0) / 1e6);
        w.disconnect();
        w.form.observers().remove(&first);
        runFor(200);
        // Every request the transmitter answered that was no poll request was the click's.
        clickRequests.push_back(double(BenchWindow::answered(sim) - a0) - first.turns);
    }
    // The floor: the quiet line the connect waits for before its first request (one reply
    // wait), each request the click makes and slot 0's answered in the time a bare loop waits
    // for a reply on this line, and the poll's ticks of 10 ms.
    const double roundTrip = bareRoundTripMs(sim.ptyPath(), 50);
    const int quietMs = w.form.DetectTimer.interval();
    std::vector<double> floors;
    for (size_t i = 0; i < total.size(); ++i)
        floors.push_back(quietMs + (clickRequests[i] + 1) * roundTrip + ticks[i] * 10);
    const Spread x = spread(total);
    const Spread e = spread(exchange);
    const Spread f = spread(floors);
    const double overFloor = x.median / f.median;
    return {
        QStringLiteral("\"Подключиться\" to the first full set of readings, device answering %1")
            .arg(delayMs > 0 ? QStringLiteral("after %1 ms").arg(delayMs)
                             : QStringLiteral("at once")),
        QStringLiteral("wall time from the click to the reply of the fifth poll slot, default "
                       "period, %1 connects; of it, the click itself (identification, names, "
                       "mode); the floor: the quiet line before the identification (%2 ms), "
                       "the click's %3 answered requests and slot 0's at a bare loop's round "
                       "trip (%4 ms), and the poll's ticks (%5: idle ticks before the first "
                       "cycle, slots 1 to 4, the period, slot 0) at 10 ms")
            .arg(runs)
            .arg(quietMs)
            .arg(num(spread(clickRequests).median, 0), num(roundTrip, 2),
                 num(spread(ticks).median, 0)),
        QStringLiteral("median %1 ms (%2 to %3); the click %4 ms; floor %5 ms (%6 x)")
            .arg(num(x.median, 1), num(x.min, 1), num(x.max, 1), num(e.median, 1),
                 num(f.median, 1), num(overFloor, 3)),
        QStringLiteral("<= 1.1 x the floor"), overFloor <= 1.1};
}

Row cliSearch(const Settings& s, int silent, bool withDevice)
{
    const int runs = std::max(1, int(3 * s.scale));
    QTemporaryDir dir;
    std::vector<std::unique_ptr<test::SimProcess>> sims;
    QStringList names;
    const int device = withDevice ? silent / 2 : -1;
    for (int i = 0; i < silent + (withDevice ? 1 : 0); ++i) {
        const QString name = dir.filePath(QStringLiteral("line%1").arg(i, 2, 10, QLatin1Char('0')));
        QStringList args{QStringLiteral("--link"), name};
        if (i != device)
            args << QStringLiteral("--silent");
        sims.push_back(std::make_unique<test::SimProcess>());
        if (!sims.back()->start(args))
            fail(sims.back()->errorText());
        names << name;
    }
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        QProcess cli;
        const int64_t t0 = monotonicNs();
        cli.start(s.cliBinary, QStringList{QStringLiteral("search")} + names);
        if (!cli.waitForFinished(120000))
            fail(QStringLiteral("lumo-cli search did not end"));
        ms.push_back(double(monotonicNs() - t0) / 1e6);
        const int expected = withDevice ? 0 : 3;
        if (cli.exitCode() != expected)
            fail(QStringLiteral("lumo-cli search: exit %1: %2")
                     .arg(cli.exitCode())
                     .arg(QString::fromUtf8(cli.readAllStandardError())));
    }
    const Spread x = spread(ms);
    return {QStringLiteral("lumo-cli search, %1 silent line%2%3")
                .arg(silent)
                .arg(silent == 1 ? QString() : QStringLiteral("s"))
                .arg(withDevice ? QStringLiteral(" and the device among them") : QString()),
            QStringLiteral("wall time of the process, %1 runs (%2)").arg(runs).arg(s.cliBinary),
            QStringLiteral("median %1 ms (%2 to %3)")
                .arg(num(x.median, 1), num(x.min, 1), num(x.max, 1)),
            QStringLiteral("measured"), true};
}

} // namespace lumo::bench

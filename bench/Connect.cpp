// What the operator waits for: from "Подключиться" to the first full set of readings, and
// lumo-cli's search over many ports.
#include "Figures.h"

#include "Harness.h"
#include "poll/Observer.h"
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

// The poll slots answered since it began listening.
struct FirstReadings : Observer {
    std::array<bool, 5> seen{};
    int count = 0;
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
    std::vector<double> total, exchange;
    for (int i = 0; i < runs; ++i) {
        ports->setEditText(sim.ptyPath());
        const int64_t t0 = monotonicNs();
        connect->click(); // identification, the names and the mode: the click returns after them
        const int64_t t1 = monotonicNs();
        if (!w.form.ComPort1.connected() || w.form.indicator() != IndicatorGreen)
            fail(QStringLiteral("the tool did not connect to ") + sim.ptyPath());
        FirstReadings first;
        w.form.observers().add(&first);
        bool late = false;
        QTimer::singleShot(5000, &w.form, [&late] { late = true; });
        w.form.events.waitUntil([&] { return first.count == 5 || late; });
        const int64_t t2 = monotonicNs();
        w.form.observers().remove(&first);
        if (first.count < 5)
            fail(QStringLiteral("no full set of readings within 5 s"));
        total.push_back(double(t2 - t0) / 1e6);
        exchange.push_back(double(t1 - t0) / 1e6);
        w.disconnect();
        runFor(200);
    }
    const Spread x = spread(total);
    const Spread e = spread(exchange);
    return {
        QStringLiteral("\"Подключиться\" to the first full set of readings, device answering %1")
            .arg(delayMs > 0 ? QStringLiteral("after %1 ms").arg(delayMs)
                             : QStringLiteral("at once")),
        QStringLiteral("wall time from the click to the reply of the fifth poll slot, default "
                       "period, %1 connects; of it, the click itself (identification, names, "
                       "mode)")
            .arg(runs),
        QStringLiteral("median %1 ms (%2 to %3); the click %4 ms")
            .arg(num(x.median, 1), num(x.min, 1), num(x.max, 1), num(e.median, 1)),
        QStringLiteral("measured"), true};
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

// The figures of the link's waits: identification and device search with no device.
#include "Figures.h"

#include "Harness.h"
#include "session/DeviceSearch.h"
#include "session/Exchange.h"
#include "support/SimProcess.h"
#include "ui/TMessageForm.h"

namespace lumo::bench {

// The port is opened directly instead of through tryConnect, so only IdentifyDevice's own waits on
// the silent line are timed.
Row identificationWithNoDevice(const Settings& s)
{
    // At least 3 runs, 10 at scale 1.
    const int runs = std::max(3, int(10 * s.scale));
    BenchWindow w(-1);
    test::SimProcess& sim = w.addSim({QStringLiteral("--silent")});
    w.form.ComPort1.setPort(sim.ptyPath());
    w.form.ComPort1.open();
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const int64_t t0 = monotonicNs();
        const QString kind = IdentifyDevice(w.form.context(), 0);
        ms.push_back(double(monotonicNs() - t0) / 1e6);
        // An empty kind means nothing answered; any name from a silent line fails the bench.
        if (!kind.isEmpty())
            fail(QStringLiteral("a silent line identified as ") + kind);
    }
    w.form.ComPort1.close();
    const Spread x = spread(ms);
    return {QStringLiteral("identification with no device"),
            QStringLiteral("wall time of IdentifyDevice on a silent line, %1 runs").arg(runs),
            QStringLiteral("median %1 ms (%2 to %3)")
                .arg(num(x.median, 1), num(x.min, 1), num(x.max, 1)),
            QStringLiteral("450 ms +- 5 % (427.5 to 472.5)"), x.min >= 427.5 && x.max <= 472.5};
}

Row connectToPromptDevice(const Settings& s)
{
    const int runs = std::max(3, int(20 * s.scale));
    BenchWindow w(-1);
    test::SimProcess& sim = w.addSim();
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        runFor(200); // the line at rest, as between an operator's clicks
        const int64_t t0 = monotonicNs();
        // Times the whole connect (identification, mode names, mode); a single failure stops the
        // bench.
        const bool up = w.tryConnect(sim);
        ms.push_back(double(monotonicNs() - t0) / 1e6);
        if (!up)
            fail(QStringLiteral("the tool did not connect to ") + sim.ptyPath());
        // Each run starts again from a closed line, so every run pays the full identification.
        w.disconnect();
    }
    const Spread x = spread(ms);
    return {QStringLiteral("connect to a device that answers at once"),
            QStringLiteral("wall time of \"Подключиться\" until the indicator is green (identify, "
                           "mode names, mode), %1 runs")
                .arg(runs),
            QStringLiteral("median %1 ms (%2 to %3)")
                .arg(num(x.median, 1), num(x.min, 1), num(x.max, 1)),
            QStringLiteral("<= 150 ms"), x.median <= 150.0};
}

namespace {

// The search's own window, with the moment each candidate is named and the window hidden.
class TimedSearchWindow : public SearchWindow {
public:
    // Forwards every call to the real search window and stamps setLabel and hideSearch, so the
    // search runs its normal path while being timed.
    explicit TimedSearchWindow(SearchWindow& inner) : inner_(inner) {}
    void setCaption(const QString& caption) override { inner_.setCaption(caption); }
    void setLabel(const QString& text) override
    {
        marks.push_back(monotonicNs());
        inner_.setLabel(text);
    }
    void showSearch() override { inner_.showSearch(); }
    void hideSearch() override
    {
        marks.push_back(monotonicNs());
        inner_.hideSearch();
    }
    // One stamp per candidate named and one at the hide: 5 lines give 6 marks and 5 intervals.
    std::vector<int64_t> marks;

private:
    SearchWindow& inner_;
};

} // namespace

Row searchPerSilentPort(const Settings& s)
{
    const int ports = 5;
    // At least one round, 3 at scale 1.
    const int rounds = std::max(1, int(3 * s.scale));
    BenchWindow w(-1);
    for (int i = 0; i < ports; ++i)
        w.addSim({QStringLiteral("--silent")});
    std::vector<double> ms;
    for (int r = 0; r < rounds; ++r) {
        // A fresh wrapper each round, so the marks hold only this round's stamps.
        TimedSearchWindow window(*w.form.MessageForm);
        SearchHooks hooks{window, [&] { return w.form.isVisible(); },
                          [&] { w.form.FormActivate(); }};
        btnFindClick(w.form.context(), hooks);
        // ports + 1 marks means each silent line was named once and the window was then hidden.
        if (window.marks.size() != size_t(ports) + 1)
            fail(QStringLiteral("the search did not try every line"));
        // Interval i runs from naming candidate i to naming the next, the last one to the hide.
        for (size_t i = 1; i < window.marks.size(); ++i)
            ms.push_back(double(window.marks[i] - window.marks[i - 1]) / 1e6);
    }
    const Spread x = spread(ms);
    return {QStringLiteral("search per silent port"),
            QStringLiteral("wall time per candidate: from naming it in \"Поиск устройства\" to "
                           "naming the next (the last: to hiding the window); %1 silent lines, "
                           "searched %2 times")
                .arg(ports)
                .arg(rounds),
            QStringLiteral("median %1 ms (%2 to %3)")
                .arg(num(x.median, 1), num(x.min, 1), num(x.max, 1)),
            QStringLiteral("190 ms +- 5 % (180.5 to 199.5)"), x.min >= 180.5 && x.max <= 199.5};
}

} // namespace lumo::bench

#include "cli/ParallelSearch.h"

#include "cli/CliView.h"
#include "cli/Session.h"
#include "common/EventPump.h"
#include "session/Core.h"
#include "session/DeviceSearch.h"

#include <QThread>

#include <atomic>
#include <memory>

namespace lumo::cli {

namespace {

// The waits of one candidate's thread; they end at once when the search stops the candidate.
class StoppableEvents : public EventPump {
public:
    explicit StoppableEvents(const std::atomic<bool>& stop) : stop_(stop) {}
    void processEvents() override
    {
        heed();
        EventPump::processEvents();
    }
    void waitForEvents() override
    {
        heed();
        EventPump::waitForEvents();
    }

private:
    void heed()
    {
        if (stop_.load())
            setClosing();
    }
    const std::atomic<bool>& stop_;
};

// The search window of one candidate: what it would show.
struct CandidateLabel : SearchWindow {
    QString label;
    void setCaption(const QString&) override {}
    void setLabel(const QString& text) override { label = text; }
    void showSearch() override {}
    void hideSearch() override {}
};

// One candidate, in its own thread: a core of its own, as a command's session makes it, and the
// search's steps for this one port.
CandidateScan ScanOne(const QString& name, int timeoutMs, int address,
                      const std::atomic<bool>& stop)
{
    CliView view;
    Core core(view, CommandLineCore(address, timeoutMs), std::make_unique<StoppableEvents>(stop));

    CandidateLabel window;
    SearchHooks hooks{window, [] { return false; }, [] {}};
    CandidateScan r;
    r.name = name;
    r.answered = ScanOnePort(core.ctx, hooks, name) && !stop.load();
    r.opened = core.ComPort1.connected();
    r.label = window.label;
    r.address = core.st.Slots[0].DeviceAddress;
    core.ComPort1.close();
    return r;
}

} // namespace

int FirstAnswered(const std::vector<CandidateScan>& scans)
{
    for (size_t i = 0; i < scans.size(); ++i)
        if (scans[i].answered)
            return int(i);
    return -1;
}

std::vector<CandidateScan> ScanAtOnce(const QStringList& names, int timeoutMs, int address,
                                      EventPump& events)
{
    const size_t n = size_t(names.size());
    std::vector<CandidateScan> results(n);
    std::unique_ptr<std::atomic<bool>[]> stop(new std::atomic<bool>[n]);
    // Set by each thread once its result is written: this thread reads a result only after it
    // has seen the flag, so the hand-over is ordered by the flag itself, whatever the path the
    // news of a thread's end took (a queued signal, QThread::wait).
    std::unique_ptr<std::atomic<bool>[]> written(new std::atomic<bool>[n]);
    const auto resultOf = [&](size_t k) -> const CandidateScan& {
        while (!written[k].load(std::memory_order_acquire))
            QThread::yieldCurrentThread(); // only in theory: the news of its end came after it
        return results[k];
    };
    std::vector<bool> ended(n, false);
    std::vector<std::unique_ptr<QThread>> threads;
    // A stopped candidate sees it at its next event: its reply wait's tick comes within the wait's
    // time-out, the pause after opening is 90 ms.
    const auto stopFrom = [&](size_t first) {
        for (size_t j = first; j < n; ++j)
            stop[j] = true;
    };
    QObject here; // receives the threads' ends in this thread
    size_t running = n;
    for (size_t i = 0; i < n; ++i) {
        stop[i] = false;
        written[i] = false;
        threads.emplace_back(QThread::create([&, i] {
            results[i] = ScanOne(names.at(qsizetype(i)), timeoutMs, address, stop[i]);
            written[i].store(true, std::memory_order_release);
        }));
        QObject::connect(threads.back().get(), &QThread::finished, &here, [&, i] {
            ended[i] = true;
            --running;
            // A search in turn would not have gone beyond the first candidate that answered.
            for (size_t k = 0; k < n && ended[k]; ++k) {
                if (resultOf(k).answered) {
                    stopFrom(k + 1);
                    break;
                }
            }
        });
    }
    for (auto& t : threads)
        t->start();
    events.waitUntil([&] { return running == 0; });
    if (running > 0) // interrupted
        stopFrom(0);
    for (size_t i = 0; i < n; ++i) {
        threads[i]->wait();
        resultOf(i);
    }
    return results;
}

} // namespace lumo::cli

#pragma once

#include "app/TForm1.h"

#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <vector>

namespace lumo::test {
class SimProcess;
}

namespace lumo::bench {

// Nanoseconds of CLOCK_MONOTONIC: the clock lumo-sim stamps its log with (--log-monotonic).
int64_t monotonicNs();

// CPU time (user and system) of this process, all threads, in seconds.
double processCpuSeconds();

// Context switches of this process (all threads) so far: a voluntary one is a sleep, so each
// wake-up from a wait counts one.
struct Wakeups {
    uint64_t voluntary = 0;
    uint64_t involuntary = 0;
    Wakeups operator-(const Wakeups& o) const
    {
        return {voluntary - o.voluntary, involuntary - o.involuntary};
    }
};
Wakeups wakeups();

// Peak resident memory of this process (VmHWM), in kB.
long peakResidentKb();

// Runs the event loop for the given time.
void runFor(int ms);

// Median, least and greatest of a series of measurements.
struct Spread {
    double median = 0, min = 0, max = 0;
    int count = 0;
};
Spread spread(std::vector<double> values);

// A number with the given decimals, for the table.
QString num(double v, int decimals);

// Seconds between two monotonicNs() readings.
inline double seconds(int64_t fromNs, int64_t toNs) { return double(toNs - fromNs) / 1e9; }

// Stops the bench with a message on standard error.
[[noreturn]] void fail(const QString& why);

// The real main window in its own settings folder, with the device list and the message box
// under the bench's control, and virtual transmitters it starts on demand.
class BenchWindow {
public:
    // periodMs < 0: no Period line, the default applies.
    explicit BenchWindow(int periodMs);
    ~BenchWindow();

    // Starts a transmitter with the arguments and adds its line to the port list.
    test::SimProcess& addSim(const QStringList& arguments = {});
    // Presses "Подключиться" with the line of `sim` in the port box, a few times when it must;
    // fails unless it connects.
    void connectTo(test::SimProcess& sim);
    // The same; false when it did not connect.
    bool tryConnect(test::SimProcess& sim);
    void disconnect();

    // The answered count of the transmitter's "stats".
    static uint64_t answered(test::SimProcess& sim);

private:
    QTemporaryDir dir_;
    QStringList ports_;
    std::vector<std::unique_ptr<test::SimProcess>> sims_;

public:
    // Last, so that the window closes its port before the transmitters go.
    TForm1 form;
};

} // namespace lumo::bench

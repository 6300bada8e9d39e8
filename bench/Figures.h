#pragma once

#include <QString>

#include <algorithm>
#include <functional>
#include <vector>

class QObject;
class QEvent;

namespace lumo::bench {

// One line of the table.
struct Row {
    QString figure;
    QString how;
    QString result;
    QString target;
    bool met = false;
};

struct Settings {
    double scale = 1.0;   // multiplies every measuring time (--quick: 0.1)
    QString python;       // the interpreter that has pymodbus
    QString pymodbusLoop; // bench/pymodbus_loop.py
    QString self;         // this program, for the start-up runs
    QString toolBinary;   // lumo-config, for its peak memory
    QString cliBinary;    // lumo-cli, for its search (--cli: another build's)
    QString minimalBinary; // a Qt Widgets program with one window and one combo box
};

// A measuring time of the full run, shortened by --quick (never below a second).
inline int scaled(const Settings& s, int ms) { return std::max(1000, int(ms * s.scale)); }

// Called after every event the application delivers; the latency figure watches paints with it.
using EventObserver = std::function<void(QObject* receiver, QEvent* event)>;
void setEventObserver(EventObserver observer);
void notifyObserver(QObject* receiver, QEvent* event);

class BenchWindow;

std::vector<Row> pollAtPeriodZero(const Settings& s); // poll rate and CPU per 1000 requests
Row cpuAtDefaultPeriod(const Settings& s);
Row replyToDisplay(const Settings& s);
Row identificationWithNoDevice(const Settings& s);
// Pressing "Подключиться" with a transmitter that answers at once, until the ball is green.
Row connectToPromptDevice(const Settings& s);
Row searchPerSilentPort(const Settings& s);
Row startUp(const Settings& s);
// From "Подключиться" to the reply of the fifth poll slot, the transmitter answering after
// `delayMs` (0: at once).
Row connectToReadings(const Settings& s, int delayMs);
// lumo-cli search over `silent` silent lines, and the device among them when `withDevice`.
Row cliSearch(const Settings& s, int silent, bool withDevice);
// What ser2net on the loopback adds to each request, raw and RFC 2217, with its chardelay on and
// off.
std::vector<Row> networkPorts(const Settings& s);
// The median wall time of one request and its reply on `line` from a bare loop (write, wait in
// poll(), read to the LF), over `count` requests: what any client waits for one answered request.
double bareRoundTripMs(const QString& line, int count);
// Poll rate, CPU and latency with the traffic window and the chart open and a recording running.
std::vector<Row> windowsOpen(const Settings& s);

// To the end of the first paint of "На входе" showing a new reading, in ms: from the
// transmitter's stamp just after it wrote the first reply carrying it, and (an upper bound)
// from its stamp on receiving the request of that reply.
struct Latencies {
    std::vector<double> fromReply;
    std::vector<double> fromRequest;
};
// Sets a new input reading every `gapMs` and times each reading that reached the window.
// `setUp` runs once the window is connected.
Latencies latencies(int periodMs, int gapMs, int totalMs,
                    const std::function<void(BenchWindow&)>& setUp = {});

// The start-up run itself, in a child process: main() of the tool, stopped at the end of the first
// window initialisation, printing when that was and the peak memory.
int startUpChild(int argc, char** argv);

// lumo-bench --profile PERIOD_MS SECONDS: one polling run and its cost per request, for profilers.
int profileRun(int argc, char** argv);

// lumo-bench --paint COUNT: the readings changed and painted COUNT times each, for profilers.
int paintRun(int argc, char** argv);

} // namespace lumo::bench

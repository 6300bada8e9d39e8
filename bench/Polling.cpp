// The figures of the poll cycle: poll rate, CPU, reply-to-display latency.
#include "Figures.h"

#include "Harness.h"
#include "protocol/ModbusAscii.h"
#include "protocol/Registers.h"
#include "support/SimProcess.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTimer>

#include <array>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace lumo::bench {

namespace {

// The one observer notifyObserver forwards to; setEventObserver replaces it, and an empty one
// turns notifications off.
EventObserver eventObserver;

} // namespace

void setEventObserver(EventObserver observer) { eventObserver = std::move(observer); }

void notifyObserver(QObject* receiver, QEvent* event)
{
    // With no observer set each notification is a single check, so figures that do not watch
    // events pay almost nothing.
    if (eventObserver)
        eventObserver(receiver, event);
}

namespace {

// Result of one pymodbus run; its request count comes from the transmitter, not from the script.
struct PeerRun {
    uint64_t requests = 0; // answered, counted by the device
    double msPer1000 = 0;  // CPU time
    double perSecond = 0;
};

// pymodbus's ASCII client on the line for `ms`, flat out or one request per 10 ms.
PeerRun runPymodbus(const Settings& s, test::SimProcess& sim, int ms, bool paced)
{
    // Read before and after the run, the transmitter's counter gives the requests it answered
    // meanwhile.
    const uint64_t before = BenchWindow::answered(sim);
    QProcess py;
    py.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{s.pymodbusLoop, sim.ptyPath(), num(ms / 1000.0, 3)};
    if (paced)
        args << QStringLiteral("--paced");
    py.start(s.python, args);
    // One minute beyond the run is allowed for the interpreter to start and end; a timeout or a
    // non-zero exit stops the bench.
    if (!py.waitForFinished(ms + 60000) || py.exitCode() != 0)
        fail(QStringLiteral("the pymodbus loop failed"));
    const uint64_t after = BenchWindow::answered(sim);
    // "requests N cpu SECONDS wall SECONDS"
    const QStringList out = QString::fromUtf8(py.readAllStandardOutput()).simplified().split(' ');
    // Words 3 and 5 are read below, so six are needed; a run with no answered request also fails,
    // which keeps the divisions below off zero.
    if (out.size() < 6 || out.at(0) != QLatin1String("requests") || after == before)
        fail(QStringLiteral("no result from the pymodbus loop"));
    PeerRun run;
    run.requests = after - before;
    // CPU seconds per request times 1e6 is ms per 1000 requests: 0.5 s over 5000 requests is 100
    // ms.
    run.msPer1000 = out.at(3).toDouble() / double(run.requests) * 1e6;
    // The rate uses the script's own wall time from its output.
    run.perSecond = double(run.requests) / out.at(5).toDouble();
    return run;
}

struct BareRun {
    double msPer1000 = 0;         // CPU time
    double wakeupsPerRequest = 0; // voluntary context switches
};

// The five read requests of a poll cycle, at address 1, in the slots' order.
std::array<QByteArray, 5> PollRequests()
{
    // The order is the poll slots' order, so request i % 5 reads what slot i reads.
    const uint16_t registers[5] = {reg::InputReading, reg::DacCode, reg::Point4mA, reg::Point20mA,
                                   reg::PointPosition};
    std::array<QByteArray, 5> requests;
    for (int i = 0; i < 5; ++i)
        requests[i] = protocol::BuildReadRequest(1, registers[i], 1);
    return requests;
}

// The line opened raw, without the program's port code, for the bare references.
int OpenRaw(const QString& line)
{
    // O_NOCTTY keeps the line from becoming the controlling terminal; O_NONBLOCK makes read return
    // at once, the waiting being done in poll().
    const int fd = ::open(line.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        fail(QStringLiteral("cannot open ") + line);
    termios tio{};
    tcgetattr(fd, &tio);
    // Raw mode turns off echo, line editing and CR/LF translation, so the reply arrives byte for
    // byte and its LF marks the end.
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

// The least any client can spend: a bare loop with no framework, reading the same five registers
// on the line, one request at a time (write, wait in poll(), read to the LF). Flat out, or one
// request per 10 ms tick as the tool paces them.
BareRun bareClient(const QString& line, int ms, bool paced)
{
    const int fd = OpenRaw(line);
    const std::array<QByteArray, 5> requests = PollRequests();

    long answered = 0;
    char buffer[256];
    // `due` starts now and moves on by exactly 10 ms per turn with an absolute sleep, so the time
    // each request takes does not shift later ticks; a late turn does not sleep at all.
    timespec due{};
    clock_gettime(CLOCK_MONOTONIC, &due);
    const int64_t end = monotonicNs() + int64_t(ms) * 1000000;
    const double cpu0 = processCpuSeconds();
    const Wakeups k0 = wakeups();
    while (monotonicNs() < end) {
        if (paced) {
            due.tv_nsec += 10000000;
            // Carry into the seconds: 995 ms plus 10 ms gives 1.005e9 ns, which becomes 5 ms of
            // the next second.
            if (due.tv_nsec >= 1000000000) {
                due.tv_nsec -= 1000000000;
                ++due.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
        }
        // The turn count also picks the next of the five requests in order.
        const QByteArray& request = requests[answered % 5];
        if (::write(fd, request.constData(), size_t(request.size())) != request.size())
            fail(QStringLiteral("write failed on ") + line);
        size_t got = 0;
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            // Each chunk may take up to one second; silence that long stops the bench.
            if (::poll(&p, 1, 1000) <= 0)
                fail(QStringLiteral("no reply on ") + line);
            const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
            if (n > 0)
                got += size_t(n);
            // A turn ends once the bytes read hold an LF, or the buffer is full.
            if (got > 0 && (memchr(buffer, '\n', got) != nullptr || got == sizeof buffer))
                break;
        }
        ++answered;
    }
    const double cpu = processCpuSeconds() - cpu0;
    const Wakeups k = wakeups() - k0;
    ::close(fd);
    // CPU per request times 1e6 gives ms per 1000 requests; voluntary switches per request count
    // the wake-ups.
    return {cpu / double(answered) * 1e6, double(k.voluntary) / double(answered)};
}

} // namespace

// Times each request from just before its write to the chunk holding the LF; requests cycle
// through the five slots, so 50 requests send each ten times.
double bareRoundTripMs(const QString& line, int count)
{
    const int fd = OpenRaw(line);
    const std::array<QByteArray, 5> requests = PollRequests();
    std::vector<double> ms;
    char buffer[256];
    for (int i = 0; i < count; ++i) {
        const QByteArray& request = requests[i % 5];
        const int64_t t0 = monotonicNs();
        if (::write(fd, request.constData(), size_t(request.size())) != request.size())
            fail(QStringLiteral("write failed on ") + line);
        size_t got = 0;
        // `got` restarts at 0 for each request, so only the new reply's bytes are searched for the
        // LF.
        while (got == 0 || (memchr(buffer, '\n', got) == nullptr && got < sizeof buffer)) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0)
                fail(QStringLiteral("no reply on ") + line);
            const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
            if (n > 0)
                got += size_t(n);
        }
        ms.push_back(double(monotonicNs() - t0) / 1e6);
    }
    ::close(fd);
    // The median keeps a few slow replies from moving the result.
    return spread(ms).median;
}

namespace {

// A client on Qt's event loop and QSerialPort that does nothing but poll: a precise 10 ms timer
// writes the next request (one write(2), as the tool writes it) and readyRead reads the reply.
// `asTheTool` adds what the tool's poll cycle does around each request besides showing the
// values: purge the port before the request and after the reply, and let pending events run after
// the reply (inside the readyRead slot, as the tool hands a chunk on). What the tool costs beyond
// this is its own.
double qtClient(const QString& line, int ms, bool asTheTool)
{
    QSerialPort port(line);
    if (!port.open(QIODevice::ReadWrite))
        fail(QStringLiteral("cannot open ") + line);
    const std::array<QByteArray, 5> requests = PollRequests();
    long sent = 0;
    long answered = 0;
    // A tick skips its write while a reply is outstanding, so at most one request is in flight; a
    // reply slower than 10 ms costs turns instead of queueing requests.
    bool awaiting = false;
    QByteArray reply;
    const auto handle = [&](const QByteArray& chunk) {
        // Chunks pile up until one brings the LF, so a reply split over several readyRead calls
        // counts once.
        reply += chunk;
        if (!reply.contains('\n'))
            return;
        reply.clear();
        awaiting = false;
        ++answered;
        if (asTheTool) {
            // clear() drops both directions' buffers; this and the events run inside the slot are
            // the steps the tool takes after a reply.
            port.clear();
            QCoreApplication::processEvents();
        }
    };
    QObject::connect(&port, &QSerialPort::readyRead, [&] { handle(port.readAll()); });
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (awaiting)
            return;
        if (asTheTool)
            port.clear();
        const QByteArray& request = requests[sent++ % 5];
        // One write(2) on the native handle, past QSerialPort's own write buffer, so the request
        // leaves in a single call.
        if (::write(port.handle(), request.constData(), size_t(request.size())) != request.size())
            fail(QStringLiteral("write failed on ") + line);
        awaiting = true;
    });
    tick.start();
    // The first 500 ms run the loop without being counted.
    runFor(500);
    const long a0 = answered;
    const double cpu0 = processCpuSeconds();
    runFor(ms);
    const double cpu = processCpuSeconds() - cpu0;
    // Only replies and CPU time inside the measured window count.
    const long n = answered - a0;
    tick.stop();
    // The tick stops first, then 50 ms let a reply still under way arrive before the port closes.
    runFor(50);
    if (n == 0)
        fail(QStringLiteral("no replies to the Qt loop on ") + line);
    // ms of CPU per 1000 answered requests.
    return cpu / double(n) * 1e6;
}

} // namespace

namespace {

// The least, median and greatest of a series, as the table shows a ratio.
QString ratioText(const std::vector<double>& r)
{
    // Used for the per-round ratios, two decimals each.
    const Spread x = spread(r);
    return QStringLiteral("%1 (%2 to %3)").arg(num(x.median, 2), num(x.min, 2), num(x.max, 2));
}

} // namespace

// Poll rate and CPU per 1000 requests at Period 0. The tool and the references that compare with
// it (the Qt client with the tool's steps, the bare Qt client, paced pymodbus, the paced bare
// loop) run in turn, in short slices, over several rounds on the same line, so that what the
// machine does meanwhile falls on all of them alike; each round gives its own ratios, shown as
// their median and range. pymodbus flat out runs once, after them.
std::vector<Row> pollAtPeriodZero(const Settings& s)
{
    // Fewer rounds under --quick; scaled() keeps each slice at least one second long.
    const int rounds = s.scale < 1 ? 3 : 5;
    const int sliceMs = scaled(s, 4000);
    // Period 0: the tool polls as fast as its ticks allow.
    BenchWindow w(0);
    test::SimProcess& sim = w.addSim();

    struct Slices {
        std::vector<double> tool, toolSteady, qtAsTool, qtBare, pyPaced, barePaced;
    } ms;
    std::vector<double> toQtAsTool, steadyToQtAsTool, toPyPaced, toBarePaced, qtAsToolToBare, qtBareToBare;
    double toolRequests = 0, toolSeconds = 0, toolWakeups = 0, bareWakeups = 0;
    for (int round = 0; round < rounds; ++round) {
        // Each round ends disconnected so the other clients have the line to themselves, so the
        // tool reconnects here.
        w.connectTo(sim);
        // 300 ms after the connect pass uncounted before the slice starts.
        runFor(300);
        // Requests, wall time, CPU and context switches are each read just before and just after
        // the slice.
        const uint64_t a0 = BenchWindow::answered(sim);
        const int64_t t0 = monotonicNs();
        const double c0 = processCpuSeconds();
        const Wakeups k0 = wakeups();
        runFor(sliceMs);
        const Wakeups k1 = wakeups();
        const double c1 = processCpuSeconds();
        const int64_t t1 = monotonicNs();
        const uint64_t a1 = BenchWindow::answered(sim);
        // The same with the readings standing still: the tool as it is, with nothing to paint.
        if (!sim.command(QStringLiteral("wave off")))
            fail(sim.errorText());
        // 100 ms pass uncounted after the readings are held still.
        runFor(100);
        const uint64_t s0 = BenchWindow::answered(sim);
        const double sc0 = processCpuSeconds();
        runFor(sliceMs);
        const double sc1 = processCpuSeconds();
        const uint64_t s1 = BenchWindow::answered(sim);
        if (!sim.command(QStringLiteral("wave on")))
            fail(sim.errorText());
        // The tool lets the line go before the reference clients open it.
        w.disconnect();
        runFor(100);
        const double requests = double(a1 - a0);
        if (s1 == s0)
            fail(QStringLiteral("the tool polled nothing at Period 0 with the readings steady"));
        // CPU per request with steady readings, as ms per 1000 requests.
        const double toolSteady = (sc1 - sc0) / double(s1 - s0) * 1e6;
        if (requests == 0)
            fail(QStringLiteral("the tool polled nothing at Period 0"));
        toolRequests += requests;
        toolSeconds += seconds(t0, t1);
        // Voluntary switches are summed over all rounds and divided by all requests later.
        toolWakeups += double((k1 - k0).voluntary);

        const double tool = (c1 - c0) / requests * 1e6;
        // The references run right after the tool, on the same line, each for one slice, so load
        // on the machine falls on all of them alike.
        const double qtAsTool = qtClient(sim.ptyPath(), sliceMs, true);
        const double qtBare = qtClient(sim.ptyPath(), sliceMs, false);
        const double pyPaced = runPymodbus(s, sim, sliceMs, true).msPer1000;
        const BareRun bare = bareClient(sim.ptyPath(), sliceMs, true);
        bareWakeups += bare.wakeupsPerRequest;

        ms.tool.push_back(tool);
        ms.toolSteady.push_back(toolSteady);
        // Each ratio is taken within its round, so a slow round raises both sides of it.
        steadyToQtAsTool.push_back(toolSteady / qtAsTool);
        ms.qtAsTool.push_back(qtAsTool);
        ms.qtBare.push_back(qtBare);
        ms.pyPaced.push_back(pyPaced);
        ms.barePaced.push_back(bare.msPer1000);
        toQtAsTool.push_back(tool / qtAsTool);
        toPyPaced.push_back(tool / pyPaced);
        toBarePaced.push_back(tool / bare.msPer1000);
        qtAsToolToBare.push_back(qtAsTool / bare.msPer1000);
        qtBareToBare.push_back(qtBare / bare.msPer1000);
    }
    // The flat-out pymodbus run is not interleaved; it runs once after every round.
    const PeerRun flat = runPymodbus(s, sim, scaled(s, 10000), false);

    // Requests per second pooled over all the tool's slices.
    const double rate = toolRequests / toolSeconds;
    const double toolMs = spread(ms.tool).median;
    const auto median = [](const std::vector<double>& v) { return spread(v).median; };
    const QString interleaved =
        QStringLiteral("%1 rounds, each a %2 s slice of every client in turn on the same line "
                       "(the tool at Period 0, reconnected each round, its readings moving and "
                       "then steady; the Qt client with the "
                       "tool's steps; the bare Qt client; pymodbus one request per 10 ms; the "
                       "bare loop one request per 10 ms); CPU time / requests answered, a ratio "
                       "per round: median (least to greatest)")
            .arg(rounds)
            .arg(num(sliceMs / 1000.0, 1));

    // One request per 10 ms tick gives 100 /s, so the rate in /s is also its percentage of 100 /s:
    // 97.3 /s is 97.3 %.
    Row poll{QStringLiteral("poll rate with \"Period\" 0"),
             QStringLiteral("requests answered per second over the tool's slices (%1 s), "
                            "counted by the device")
                 .arg(num(toolSeconds, 1)),
             QStringLiteral("%1 /s (%2 % of 100 /s)").arg(num(rate, 1), num(rate, 1)),
             QStringLiteral(">= 95 % of 100 /s"), rate >= 95.0};
    // The target is met when the tool's median CPU per 1000 requests is at most a tenth of
    // pymodbus flat out.
    Row cpu{QStringLiteral("CPU per 1000 requests, against pymodbus flat out"),
            QStringLiteral("the tool's median over its slices; pymodbus's ASCII client reading "
                           "the same 5 registers in a loop, flat out for %1 s after the rounds "
                           "(%2 requests, %3 /s)")
                .arg(num(scaled(s, 10000) / 1000.0, 0))
                .arg(flat.requests)
                .arg(num(flat.perSecond, 0)),
            QStringLiteral("tool %1 ms; pymodbus %2 ms (tool/pymodbus = %3)")
                .arg(num(toolMs, 1), num(flat.msPer1000, 1), num(toolMs / flat.msPer1000, 2)),
            QStringLiteral("tool <= 1/10 of pymodbus"), toolMs * 10 <= flat.msPer1000};
    Row toQt{QStringLiteral("CPU per 1000 requests against the Qt client with the tool's steps, "
                            "interleaved"),
             interleaved + QStringLiteral(". The Qt client: Qt's event loop and QSerialPort "
                                          "alone (10 ms precise timer, one write(2), readyRead), "
                                          "with the two purges and pending events run after the "
                                          "reply, nothing shown: the floor of a tool built so"),
             QStringLiteral("tool / Qt client with the tool's steps %1; tool %2 ms, Qt client "
                            "with the steps %3 ms, without them %4 ms (medians); the tool with "
                            "its readings steady, nothing to paint: %5 ms, %6 times the Qt client "
                            "with the steps")
                 .arg(ratioText(toQtAsTool), num(toolMs, 1), num(median(ms.qtAsTool), 1),
                      num(median(ms.qtBare), 1), num(median(ms.toolSteady), 1),
                      ratioText(steadyToQtAsTool)),
             QStringLiteral("<= 1.5"), median(toQtAsTool) <= 1.5};
    Row toPeer{QStringLiteral("CPU per 1000 requests against pymodbus, both paced, interleaved"),
               interleaved,
               QStringLiteral("tool / pymodbus %1; pymodbus %2 ms (median)")
                   .arg(ratioText(toPyPaced), num(median(ms.pyPaced), 1)),
               QStringLiteral("<= 0.75"), median(toPyPaced) <= 0.75};
    Row toBare{QStringLiteral("CPU per 1000 requests against the bare loop, both paced, "
                              "interleaved"),
               interleaved + QStringLiteral("; the bare loop: C++ with no framework (write, "
                                            "poll, read)"),
               QStringLiteral("tool / bare loop %1; Qt client / bare loop %2, with the tool's "
                              "steps %3; bare loop %4 ms (median)")
                   .arg(ratioText(toBarePaced), ratioText(qtBareToBare),
                        ratioText(qtAsToolToBare), num(median(ms.barePaced), 1)),
               QStringLiteral("for scale"), true};
    // The tool's wake-ups are pooled over all its requests; the bare loop's are the mean of its
    // per-round values.
    const double toolWake = toolWakeups / toolRequests;
    const double bareWake = bareWakeups / rounds;
    Row wake{QStringLiteral("wake-ups per request at \"Period\" 0"),
             QStringLiteral("voluntary context switches of the process (getrusage) over the "
                            "requests answered: the tool over its slices, the bare loop at "
                            "one request per 10 ms over its slices"),
             QStringLiteral("tool %1; bare loop %2").arg(num(toolWake, 2), num(bareWake, 2)),
             QStringLiteral("<= the bare loop's + 1"), toolWake <= bareWake + 1};
    return {poll, cpu, toQt, toPeer, toBare, wake};
}

Row cpuAtDefaultPeriod(const Settings& s)
{
    // The default period's run: one minute, scaled down under --quick.
    const int ms = scaled(s, 60000);
    BenchWindow w(-1);
    test::SimProcess& sim = w.addSim();
    w.connectTo(sim);
    // Two seconds after the connect pass uncounted.
    runFor(2000);

    const uint64_t a0 = BenchWindow::answered(sim);
    const int64_t t0 = monotonicNs();
    const double c0 = processCpuSeconds();
    runFor(ms);
    const int64_t t1 = monotonicNs();
    const double c1 = processCpuSeconds();
    const uint64_t a1 = BenchWindow::answered(sim);
    w.disconnect();

    // CPU seconds over wall seconds as a percentage of one core: 0.15 s over 60 s is 0.25 %.
    const double share = (c1 - c0) / seconds(t0, t1) * 100;
    return {QStringLiteral("CPU while polling at the default period"),
            QStringLiteral("process CPU time over %1 s, \"Period\" 500 ms (%2 requests answered)")
                .arg(num(seconds(t0, t1), 1))
                .arg(a1 - a0),
            QStringLiteral("%1 % of one core (%2 ms)").arg(num(share, 3), num((c1 - c0) * 1000, 0)),
            QStringLiteral("<= 0.5 %"), share <= 0.5};
}

Latencies latencies(int periodMs, int gapMs, int totalMs,
                    const std::function<void(BenchWindow&)>& setUp)
{
    QTemporaryDir logDir;
    const QString logPath = logDir.filePath(QStringLiteral("sim.log"));
    BenchWindow w(periodMs);
    test::SimProcess& sim =
        w.addSim({QStringLiteral("--log"), logPath, QStringLiteral("--log-monotonic")});
    QLabel* reading = w.form.findChild<QLabel*>(QStringLiteral("ADC_Text"));
    w.connectTo(sim);
    // setUp runs once connected, before the readings are held still and stepped.
    if (setUp)
        setUp(w);
    // Readings 1200,0 and up; the output code stays at its top, away from them.
    const int first = 12000;
    if (!sim.command(QStringLiteral("wave off")) ||
        !sim.command(QStringLiteral("set 0x0135 65535")))
        fail(sim.errorText());

    std::vector<std::pair<int64_t, QString>> shown;
    // A paint is recorded only when the label's text differs from the last one recorded, so each
    // new reading keeps the stamp of its first paint; the observer is called after delivery, so
    // the stamp falls at the end of that paint.
    setEventObserver([&](QObject* receiver, QEvent* event) {
        if (receiver != reading || event->type() != QEvent::Paint)
            return;
        if (shown.empty() || shown.back().second != reading->text())
            shown.emplace_back(monotonicNs(), reading->text());
    });
    // One reading per gap: 20000 ms at 100 ms gives 200 readings.
    const int count = totalMs / gapMs;
    for (int i = 0; i < count; ++i) {
        // Readings count up from `first`, so each value is new and names its own step.
        if (!sim.command(QStringLiteral("set 0 %1").arg(first + i)))
            fail(sim.errorText());
        runFor(gapMs);
    }
    // The observer is removed before the window and the label it captures go.
    setEventObserver({});
    w.disconnect();
    sim.stop();

    // "SECONDS.MICROS rx :FF0300000001FD\r\n", then "SECONDS.MICROS tx :0103022EE0xx\r\n":
    // the first reply carrying each value, and the request it answered.
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly))
        fail(QStringLiteral("no log from the transmitter"));
    // Captures whole seconds, six-digit microseconds, the direction and the rest of the line.
    static const QRegularExpression entry(QStringLiteral(R"(^(\d+)\.(\d{6}) (rx|tx) (.*)$)"));
    // A read reply: address, function 03, byte count 02, the four-hex-digit value, the LRC, and CR
    // LF written into the log as escaped text.
    static const QRegularExpression reply(
        QStringLiteral(R"(^:[0-9A-F]{2}0302([0-9A-F]{4})[0-9A-F]{2}\\r\\n$)"));
    // emplace keeps the first entry for a value, so a later reply carrying the same value leaves
    // the stamp of the first.
    std::map<int, std::pair<int64_t, int64_t>> sent; // value: reply stamp, request stamp
    // Each reply is paired with the latest request received before it.
    int64_t requestNs = 0;
    for (const QByteArray& line : log.readAll().split('\n')) {
        const auto m = entry.match(QString::fromLatin1(line));
        if (!m.hasMatch())
            continue;
        const int64_t ns =
            m.captured(1).toLongLong() * 1000000000 + m.captured(2).toLongLong() * 1000;
        if (m.captured(3) == QLatin1String("rx")) {
            requestNs = ns;
            continue;
        }
        const auto r = reply.match(m.captured(4));
        if (r.hasMatch())
            sent.emplace(r.captured(1).toInt(nullptr, 16), std::pair(ns, requestNs));
    }
    Latencies result;
    for (const auto& [ns, text] : shown) {
        bool ok = false;
        // "1200,0" or "1200.0": the reading has the system's decimal separator.
        const int value =
            QString(text).remove(QLatin1Char(',')).remove(QLatin1Char('.')).toInt(&ok);
        const auto it = sent.find(value);
        // Texts that are not numbers, readings outside the stepped range and values with no reply
        // in the log are left out.
        if (!ok || value < first || value >= first + count || it == sent.end())
            continue;
        result.fromReply.push_back(double(ns - it->second.first) / 1e6);
        result.fromRequest.push_back(double(ns - it->second.second) / 1e6);
    }
    // At least nine in ten readings must be matched: 180 of 200.
    if (result.fromReply.size() < size_t(count) * 9 / 10)
        fail(QStringLiteral("only %1 of %2 readings reached the window")
                 .arg(result.fromReply.size())
                 .arg(count));
    return result;
}

Row replyToDisplay(const Settings& s)
{
    // Period 0 with a new reading every 100 ms, and the default period with one every 600 ms,
    // longer than its 500 ms.
    const Latencies fast = latencies(0, 100, scaled(s, 20000));
    const Latencies slow = latencies(-1, 600, scaled(s, 30000));
    const Spread fastReply = spread(fast.fromReply);
    const Spread slowReply = spread(slow.fromReply);
    const auto text = [](const Latencies& l) {
        const Spread x = spread(l.fromReply);
        return QStringLiteral("median %1 ms (%2 to %3, n = %4; from the request: %5)")
            .arg(num(x.median, 3), num(x.min, 3), num(x.max, 3))
            .arg(x.count)
            .arg(num(spread(l.fromRequest).median, 3));
    };
    // The target needs both medians from the reply at 1 ms or less; the figures from the request
    // are only reported.
    return {QStringLiteral("reply-to-display latency"),
            QStringLiteral(
                "from the device's log stamp just after it wrote a reply's last byte "
                "(monotonic clock) to the end of the paint of \"На входе\" showing "
                "the value; a new reading every 100 ms at Period 0, every 600 ms at "
                "500 ms; \"from the request\": from its stamp on receiving the request that reply "
                "answered, an upper bound"),
            QStringLiteral("Period 0: %1; Period 500: %2").arg(text(fast), text(slow)),
            QStringLiteral("median <= 1 ms"), fastReply.median <= 1.0 && slowReply.median <= 1.0};
}

} // namespace lumo::bench

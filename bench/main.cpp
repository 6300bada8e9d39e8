// lumo-bench: measures the tool's real code against the virtual transmitter and prints one table.
#include "Figures.h"
#include "Harness.h"
#include "app/Application.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstring>

namespace {

const char* const Usage =
    R"(Usage: lumo-bench [--quick] [--only NAME,...] [--python PATH] [--cli PATH]
       lumo-bench --profile PERIOD_MS SECONDS [steady]
       lumo-bench --paint COUNT [PAUSE_MS [together]]

Measures lumo-config against lumo-sim and prints a Markdown table. NAME: poll, cpu, latency,
identify, search, startup, windows, net, connect, clisearch. --quick shortens every measuring time
tenfold (for trying it out). --cli times another lumo-cli's search. --profile polls lumo-sim for
SECONDS at PERIOD_MS (-1: the default period) and prints the cost per request; run it under a
profiler. With steady the readings stay the same, so that nothing is painted. --paint changes and
paints each reading COUNT times, for a profiler; with PAUSE_MS each change comes after a pause, as
the poll's replies do, and with together both readings are painted in one pass. Run it with QT_QPA_PLATFORM=offscreen;
bench/run.sh builds and runs it.
)";

// Reports every event the application has delivered to the bench's observer.
class BenchApplication : public lumo::Application {
public:
    using lumo::Application::Application;
    // The base class delivers the event first, then the observer sees it. The base's result is
    // returned unchanged, so observing never alters whether the event counts as handled.
    bool notify(QObject* receiver, QEvent* event) override
    {
        const bool done = lumo::Application::notify(receiver, event);
        lumo::bench::notifyObserver(receiver, event);
        return done;
    }
};

// Escapes "|" so a value cannot split a Markdown table cell. For example, "a|b" becomes "a\|b".
QString cell(QString text) { return text.replace(QLatin1Char('|'), QLatin1String("\\|")); }

} // namespace

int main(int argc, char** argv)
{
    using namespace lumo::bench;
    // These modes are recognised only as the first argument and run before any application object
    // exists. Each one parses its remaining arguments itself.
    if (argc > 1 && std::strcmp(argv[1], "--startup-child") == 0)
        return startUpChild(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--profile") == 0)
        return profileRun(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--paint") == 0)
        return paintRun(argc, argv);

    Settings s;
    QStringList only;
    s.python = QStringLiteral("/usr/bin/python3");
    // An unknown argument, or an option given as the last argument without its value, ends with
    // the usage text and status 2. "--help" prints it to standard output and exits with status 0.
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--quick")) {
            s.scale = 0.1;
        } else if (arg == QLatin1String("--only") && i + 1 < argc) {
            // Split on commas without trimming, so "poll, cpu" yields " cpu", which selects
            // nothing. A second --only replaces the first.
            only = QString::fromLocal8Bit(argv[++i]).split(QLatin1Char(','));
        } else if (arg == QLatin1String("--cli") && i + 1 < argc) {
            s.cliBinary = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == QLatin1String("--python") && i + 1 < argc) {
            s.python = QString::fromLocal8Bit(argv[++i]);
        } else {
            fputs(Usage, arg == QLatin1String("--help") ? stdout : stderr);
            return arg == QLatin1String("--help") ? 0 : 2;
        }
    }

    // Built only after the arguments are accepted. applicationFilePath() needs this object to
    // exist.
    BenchApplication app(argc, argv);
    s.self = QCoreApplication::applicationFilePath();
    s.pymodbusLoop = QStringLiteral(LUMO_BENCH_DIR "/pymodbus_loop.py");
    s.toolBinary = QStringLiteral(LUMO_TOOL_BINARY);
    s.minimalBinary = QStringLiteral(LUMO_MINIMAL_BINARY);
    if (s.cliBinary.isEmpty())
        s.cliBinary = QStringLiteral(LUMO_CLI_BINARY);
    // An empty list selects every figure.
    const auto wanted = [&](const char* name) {
        return only.isEmpty() || only.contains(QLatin1String(name));
    };

    std::vector<Row> rows;
    const int64_t started = monotonicNs(); // each row's line on standard error says when it ended
    // Progress goes to standard error, so standard output carries only the table.
    const auto add = [&](const Row& row) {
        rows.push_back(row);
        fprintf(stderr, "[%5.1f s] %s: %s\n", seconds(started, monotonicNs()),
                qPrintable(row.figure), qPrintable(row.result));
    };
    if (wanted("poll"))
        for (const Row& row : pollAtPeriodZero(s))
            add(row);
    if (wanted("cpu"))
        add(cpuAtDefaultPeriod(s));
    if (wanted("latency"))
        add(replyToDisplay(s));
    if (wanted("identify"))
        add(identificationWithNoDevice(s));
    if (wanted("connect"))
        add(connectToPromptDevice(s));
    if (wanted("search"))
        add(searchPerSilentPort(s));
    if (wanted("startup"))
        add(startUp(s));
    if (wanted("net"))
        for (const Row& row : networkPorts(s))
            add(row);
    // "connect" selects two groups: the prompt-device row above and these two rows, run with reply
    // delays of 0 and 5 ms. Row order follows these calls, not the order given to --only.
    if (wanted("connect"))
        for (const int delayMs : {0, 5})
            add(connectToReadings(s, delayMs));
    if (wanted("clisearch")) {
        for (const int silent : {1, 8, 32})
            add(cliSearch(s, silent, false));
        add(cliSearch(s, 32, true));
    }
    if (wanted("windows"))
        for (const Row& row : windowsOpen(s))
            add(row);

    // With no rows, for example when --only names nothing known, the program exits 0.
    bool allMet = true;
    printf("| figure | how | result | target | met |\n|---|---|---|---|---|\n");
    for (const Row& r : rows) {
        printf("| %s | %s | %s | %s | %s |\n", qPrintable(cell(r.figure)), qPrintable(cell(r.how)),
               qPrintable(cell(r.result)), qPrintable(cell(r.target)), r.met ? "yes" : "**no**");
        allMet = allMet && r.met;
    }
    // Status 1 when any row missed its target.
    return allMet ? 0 : 1;
}

/*
 * Supplies the bench's measuring tools and its window fixture: monotonic time, process CPU time,
 * context-switch counts and peak memory read from the kernel, a median-and-range summary of a
 * series, a timed event-loop wait and a fatal exit. BenchWindow writes its own settings file into
 * a temporary folder before the form is shown, turns any message box into fail(), and hands the
 * form a port list made of the lines of the transmitters addSim starts. connectTo and tryConnect
 * press the real connect button, and answered parses the transmitter's "stats" reply.
 */
#include "Harness.h"

#include "support/SimProcess.h"
#include "ui/Messages.h"
#include "ui/TMessageForm.h"

#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>

namespace lumo::bench {

int64_t monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

Wakeups wakeups()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return {uint64_t(u.ru_nvcsw), uint64_t(u.ru_nivcsw)};
}

long peakResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

Spread spread(std::vector<double> v)
{
    Spread s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // An odd count takes the middle value; an even one averages the two middle values, so {1, 3,
    // 5, 9} gives 4. Empty input returns all zeros with count 0.
    s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    s.min = v.front();
    s.max = v.back();
    s.count = int(n);
    return s;
}

QString num(double v, int decimals) { return QString::number(v, 'f', decimals); }

void runFor(int ms)
{
    QEventLoop loop;
    // A nested loop, so timers, port reads and paints keep running during the wait; the precise
    // timer keeps the wait close to `ms`.
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

void fail(const QString& why)
{
    fprintf(stderr, "lumo-bench: %s\n", qPrintable(why));
    // The exit status 2 tells a row that could not finish apart from one that only missed its
    // target.
    std::exit(2); // 1 is a missed target; a row that cannot finish is an error
}

BenchWindow::BenchWindow(int periodMs)
{
    if (!dir_.isValid())
        fail(QStringLiteral("no temporary folder"));
    const QString ini = dir_.filePath(QStringLiteral("lumo-config.INI"));
    QFile file(ini);
    if (!file.open(QIODevice::WriteOnly))
        fail(QStringLiteral("cannot write ") + ini);
    if (periodMs >= 0)
        file.write("[ADC]\r\nPeriod=" + QByteArray::number(periodMs) + "\r\n");
    file.close();

    // A modal box would block the bench; this hook ends the run with the box's text instead, and
    // the destructor removes it.
    setMessageBoxHook([](QMessageBox& box) { fail(QStringLiteral("message: ") + box.text()); });
    form.setSettingsFilePath(ini);
    // The lambda reads ports_, which addSim fills, so a transmitter started later still shows in
    // the list.
    form.ComPort1.setPortListSource([this] { return ports_; });
    form.MessageForm = new TMessageForm(&form);
    form.show();
    form.FormActivate();
}

BenchWindow::~BenchWindow() { setMessageBoxHook({}); }

test::SimProcess& BenchWindow::addSim(const QStringList& arguments)
{
    sims_.push_back(std::make_unique<test::SimProcess>());
    if (!sims_.back()->start(arguments))
        fail(sims_.back()->errorText());
    ports_ << sims_.back()->ptyPath();
    return *sims_.back();
}

void BenchWindow::connectTo(test::SimProcess& sim)
{
    // The identification waits 50 ms for each reply; on a busy machine the first replies of a
    // process may come later than that. Connecting is not what is measured here.
    for (int attempt = 1; !tryConnect(sim); ++attempt) {
        // Clicks again only if the failed attempt left the port open, so the next attempt's click
        // connects instead of disconnecting; the fifth failure stops the bench.
        disconnect();
        if (attempt == 5)
            fail(QStringLiteral("the tool did not connect to ") + sim.ptyPath());
    }
}

bool BenchWindow::tryConnect(test::SimProcess& sim)
{
    form.findChild<QComboBox*>(QStringLiteral("ComboBox1"))->setEditText(sim.ptyPath());
    form.findChild<QPushButton*>(QStringLiteral("ConnectBtn"))->click();
    return form.ComPort1.connected() && form.indicator() == IndicatorGreen;
}

void BenchWindow::disconnect()
{
    if (form.ComPort1.connected())
        form.findChild<QPushButton*>(QStringLiteral("ConnectBtn"))->click();
}

uint64_t BenchWindow::answered(test::SimProcess& sim)
{
    // "requests R answered A exceptions E bad B foreign F"
    const QStringList words = sim.query(QStringLiteral("stats")).split(' ');
    const qsizetype at = words.indexOf(QStringLiteral("answered"));
    // The count is the word after "answered": "requests 10 answered 9 ..." gives 9; with no such
    // word or nothing after it the bench stops.
    if (at < 0 || at + 1 >= words.size())
        fail(QStringLiteral("no stats from the transmitter"));
    return words.at(at + 1).toULongLong();
}

} // namespace lumo::bench

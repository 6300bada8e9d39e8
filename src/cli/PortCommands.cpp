#include "cli/PortCommands.h"

#include "cli/Exit.h"
#include "cli/Options.h"
#include "cli/Output.h"
#include "cli/ParallelSearch.h"
#include "cli/Session.h"
#include "session/Connection.h"
#include "session/DeviceSearch.h"
#include "session/Exchange.h"

#include <QJsonArray>

#include <optional>

namespace lumo::cli {

namespace {

// The address the device answered at, as identification left it in slot 0.
int DeviceAddress(const Session& s) { return s.st.Slots[0].DeviceAddress; }

// The search's message window, on standard error with --verbose.
struct SearchProgress : SearchWindow {
    bool verbose;
    explicit SearchProgress(bool v) : verbose(v) {}
    void setCaption(const QString&) override {}
    void setLabel(const QString& text) override
    {
        if (verbose)
            PrintError(QStringLiteral("поиск: %1").arg(text));
    }
    void showSearch() override {}
    void hideSearch() override {}
};

// The window's search with its scan done on every candidate at once (ScanAtOnce): it ends where a
// search trying them in turn would have ended, with the port open on the candidate that answered
// and slot 0 addressed to what answered there. Returns the candidates whose port opened.
QStringList SearchAtOnce(Session& s, SearchHooks& hooks, const QStringList& ports)
{
    Context& c = s.ctx;
    if (c.st.LinkBusy)
        return {};
    LinkBusyGuard busy(c.st.LinkBusy);
    BeginSearch(c, hooks);
    const std::vector<CandidateScan> scans =
        ScanAtOnce(ports, s.options.timeoutMs, s.options.address, s.events);
    const int found = s.interrupted() ? -1 : FirstAnswered(scans);
    const int last = found >= 0 ? found : int(scans.size()) - 1;
    QStringList opened;
    for (int i = 0; i <= last; ++i) {
        hooks.window.setLabel(scans[size_t(i)].label);
        if (scans[size_t(i)].opened)
            opened << scans[size_t(i)].name;
    }
    const CandidateScan& end = scans[size_t(last)];
    StopSearchAt(c, end.name, found >= 0, end.address);
    EndSearch(c, hooks);
    return opened;
}

} // namespace

int Ports(const Options& o)
{
    SerialComPort port;
    QStringList names;
    try {
        names = port.enumComPorts();
    } catch (const ComPortError& e) {
        throw Failure{ExitPort, QStringLiteral("список последовательных портов не получен: %1")
                                    .arg(QString::fromStdString(e.what()))};
    }
    if (o.json)
        PrintJson({{"ports", QJsonArray::fromStringList(names)}});
    else
        for (const QString& name : names)
            PrintLine(name);
    return ExitOk;
}

int Identify(const Options& o)
{
    auto s = StartSession(o, 0);
    try {
        s->connect();
    } catch (Failure& f) {
        // What the line answered is the result, also when it is another kind.
        if (f.code == ExitOtherKind) {
            f.result = {{"port", o.port}, {"kind", s->kind()}, {"expected", ExpectedKind}};
            if (!o.json)
                PrintLine(s->kind());
        }
        throw;
    }
    QJsonObject r = s->where();
    r.insert("kind", s->kind());
    r.insert("modes", QJsonArray::fromStringList(s->view.inputModes()));
    const int mode = s->inputMode();
    r.insert("mode", mode >= 0 ? QJsonValue(mode) : QJsonValue(QJsonValue::Null));
    // As read does: a mode that could not be read is a device that did not answer.
    if (mode < 0)
        throw Failure{ExitNoAnswer,
                      QStringLiteral("прибор на %1 опознан (%2), но режим входа не прочитан: "
                                     "проверьте связь")
                          .arg(s->portPath(), s->kind()),
                      r};
    if (o.json)
        PrintJson(r);
    else
        PrintLine(s->kind());
    return ExitOk;
}

int Search(const Options& o)
{
    auto s = StartSession(o, 0);
    const QStringList candidates = o.args;
    if (!candidates.isEmpty())
        s->ComPort1.setPortListSource([candidates] { return candidates; });
    SearchProgress progress(o.verbose);
    SearchHooks hooks{progress, [] { return false; }, [] {}};
    QStringList tried;
    QStringList opened; // by the scan at once, besides those the session opened itself
    try {
        tried = s->ComPort1.enumComPorts();
        if (tried.size() > 1)
            opened = SearchAtOnce(*s, hooks, tried);
        else
            btnFindClick(s->ctx, hooks);
    } catch (const ComPortError& e) {
        throw Failure{ExitPort, QStringLiteral("список последовательных портов не получен: %1")
                                    .arg(QString::fromStdString(e.what()))};
    }
    s->throwIfInterrupted();

    const QString port = s->ComPort1.port();
    if (s->ComPort1.connected() && s->view.indicator() == IndicatorGreen) {
        if (o.json)
            PrintJson({{"found", true},
                       {"port", port},
                       {"baud", Session::SpeedJson(port, s->ComPort1.baudRate())},
                       {"address", DeviceAddress(*s)},
                       {"kind", ExpectedKind}});
        else
            PrintLine(QStringLiteral("%1: %2, %3, адрес %4")
                          .arg(port, QLatin1String(ExpectedKind),
                               Session::SpeedText(port, s->ComPort1.baudRate()))
                          .arg(DeviceAddress(*s)));
        return ExitOk;
    }
    const QJsonObject notFound{{"found", false}, {"ports", QJsonArray::fromStringList(tried)}};
    // The device answered, but its port did not open again for the connect (a server that holds
    // its port a while after a connection ends): that port, not the device, failed.
    if (!s->view.messages().isEmpty()) {
        Failure f = Session::OpenFailure(port, s->ComPort1);
        f.message = QStringLiteral("%1 ответил при поиске, но %2")
                        .arg(QLatin1String(ExpectedKind), f.message);
        f.result = notFound;
        throw f;
    }
    if (tried.isEmpty())
        throw Failure{ExitNoAnswer,
                      QStringLiteral("в системе нет последовательных портов: проверьте адаптер"),
                      notFound};
    // Something answered the probes but did not identify as the expected kind, or answered only
    // after a probe's wait: unless it is a device answering too late for the probes.
    const bool heardLate = s->framesReceived() > 0 && s->silentTimeouts() > 0;
    if (s->st.ExchangeWaiting || heardLate) {
        const auto late = s->lateAnswer(port, s->st.Slots[0].DeviceAddress);
        s->throwIfInterrupted();
        if (late && late->ms > o.timeoutMs) {
            Failure f = s->lateFailure(port, *late);
            f.result = notFound;
            throw f;
        }
    }
    if (s->st.ExchangeWaiting) {
        throw Failure{ExitOtherKind,
                      QStringLiteral("на %1 ответил прибор другого типа, а не %2")
                          .arg(port, QLatin1String(ExpectedKind)),
                      notFound};
    }
    // A port the user named that did not open is reported as every command reports it. One of
    // the system's list that did not open is named with its cause: the cable is worth checking
    // only when every port was tried.
    QStringList untried;
    std::optional<Failure> firstUntried;
    for (const QString& name : candidates.isEmpty() ? tried : candidates) {
        if (s->openedPorts().contains(name) || opened.contains(name))
            continue;
        AnyComPort probe;
        probe.setPort(name);
        probe.setBaudRate(SearchBaudRate);
        probe.network().setCancel([&s] { return s->interrupted(); });
        try {
            probe.open();
        } catch (const ComPortError&) {
        }
        if (probe.connected())
            continue;
        Failure f = Session::OpenFailure(name, probe);
        f.result = notFound;
        if (!candidates.isEmpty())
            throw f;
        untried << f.message;
        if (!firstUntried)
            firstUntried = f;
    }
    if (firstUntried && untried.size() == tried.size()) {
        firstUntried->message = QStringLiteral("прибор не найден: ни один порт не открылся; ") +
                                untried.join(QStringLiteral("; "));
        throw *firstUntried;
    }
    if (firstUntried)
        throw Failure{
            ExitNoAnswer,
            QStringLiteral("прибор не найден на портах, которые открылись; не проверены: %1")
                .arg(untried.join(QStringLiteral("; "))),
            notFound};
    throw Failure{ExitNoAnswer,
                  QStringLiteral("прибор не найден ни на одном порту (%1): проверьте кабель, "
                                 "питание и адрес прибора")
                      .arg(tried.join(", ")),
                  notFound};
}

} // namespace lumo::cli

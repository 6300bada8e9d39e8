#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace lumo {

struct Context;

// The search's message window, as the search uses it.
class SearchWindow {
public:
    virtual ~SearchWindow() = default;
    virtual void setCaption(const QString& caption) = 0;
    virtual void setLabel(const QString& text) = 0;
    virtual void showSearch() = 0;
    virtual void hideSearch() = 0;
};

// What the search needs of the main window besides the context.
struct SearchHooks {
    SearchWindow& window;
    std::function<bool()> mainWindowVisible;
    std::function<void()> formActivate; // the window initialisation
    // Ports tried before the system's serial ports (a port the operator typed; a pseudo-terminal
    // is never in the system's list), unless the list has them.
    QStringList alsoTry = {};
    // Told of each candidate that did not open, with the port's own reason.
    std::function<void(const QString& port, const QString& why)> notOpened = {};
};

// The pause between opening a candidate and probing it; the main thread sleeps through it.
constexpr int SearchSettleMs = 90;
constexpr int SearchBaudRate = 9600;

// The search in its parts, for a caller that tries the candidates its own way (lumo-cli tries
// them all at once, each on a port of its own). btnFindClick is BeginSearch, the port list,
// ScanCandidate on each candidate in turn until one answers, and EndSearch.
//
// BeginSearch: the poll cycle stops, ExchangeActive is set, nothing is found yet
// (ExchangeWaiting clear), the search window shows.
void BeginSearch(Context& c, SearchHooks& hooks);
// One candidate: the port moved to `name` at 9600 baud and opened, the pause, probe A, the
// identification when something answered it, probe B unless a "LUMO4-20" was identified. A probe
// answered on an unsettled line (an earlier request unanswered) is asked again on a quiet line, and
// only that answer counts. True, and ExchangeWaiting set, when the search stops on this port.
// Expects the state BeginSearch leaves.
bool ScanCandidate(Context& c, SearchHooks& hooks, const QString& name);
// A search of the one port `name`: BeginSearch, then ScanCandidate. True when the search stops on
// it.
bool ScanOnePort(Context& c, SearchHooks& hooks, const QString& name);
// Where a search whose candidates were scanned elsewhere (each on a port of its own) stops: the
// port moved to `name` at the search's speed, and, when something answered there at `address`,
// opened and slot 0 addressed to it, as ScanCandidate leaves a port it stops on (ExchangeWaiting
// set when it opened). Expects the state BeginSearch leaves; EndSearch follows.
void StopSearchAt(Context& c, const QString& name, bool answered, uint8_t address);
// The end: the window hides; when ExchangeWaiting is set, the device on the open port is identified
// again and, a "LUMO4-20", connected; the port is closed otherwise; the window initialisation runs.
void EndSearch(Context& c, SearchHooks& hooks);

// btnFind: looks for the device on the ports of hooks.alsoTry and every serial port at 9600 baud, connects to a "LUMO4-20" when
// found, and ends with the window initialisation. After a search that connected, polling runs.
void btnFindClick(Context& c, SearchHooks& hooks);

} // namespace lumo

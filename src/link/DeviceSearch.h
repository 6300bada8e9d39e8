#pragma once

#include <QString>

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
};

// The pause between opening a candidate and probing it; the main thread sleeps through it.
constexpr int SearchSettleMs = 90;
constexpr int SearchBaudRate = 9600;

// btnFind: looks for the device on every serial port at 9600 baud, connects to a "LUMO4-20" when
// found, and ends with the window initialisation. After a search that connected, polling runs.
void btnFindClick(Context& c, SearchHooks& hooks);

} // namespace lumo

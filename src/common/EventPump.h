#pragma once

#include <functional>

namespace lumo {

// The one place where the program waits while window events go on running. Every blocking
// exchange, the device search and the reset command wait through it; the reply handler uses it to
// let pending events run. Tests replace it to run handlers without an event loop.
class EventPump {
public:
    virtual ~EventPump() = default;

    // Handles every event that is pending now; returns without waiting.
    virtual void processEvents();

    // Sleeps until at least one event arrives, then handles the pending events. Returns at once
    // when the application is closing.
    virtual void waitForEvents();

    // Runs waitForEvents() until done() is true or the application is closing. Calls step() before
    // every pass (the reply waits use it to keep their time-out timer enabled). Returns done().
    bool waitUntil(const std::function<bool()>& done, const std::function<void()>& step = {});

    // Set once when the main window closes: from then on every wait returns at once.
    void setClosing() { closing_ = true; }
    bool closing() const { return closing_; }

private:
    bool closing_ = false;
};

} // namespace lumo

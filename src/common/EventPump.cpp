#include "common/EventPump.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace lumo {

void EventPump::processEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void EventPump::waitForEvents()
{
    if (closing_)
        return;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

bool EventPump::waitUntil(const std::function<bool()>& done, const std::function<void()>& step)
{
    while (!done() && !closing_) {
        if (step)
            step();
        // Handle what is pending first and look again: an event dispatcher may go to sleep after
        // handling posted events in the same call (Qt's non-glib one does), and a posted event,
        // such as a received chunk, may be the one that ends the wait.
        processEvents();
        if (done() || closing_)
            break;
        waitForEvents();
    }
    return done();
}

} // namespace lumo

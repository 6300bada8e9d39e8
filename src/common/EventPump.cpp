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
        waitForEvents();
    }
    return done();
}

} // namespace lumo

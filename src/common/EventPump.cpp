#include "common/EventPump.h"

#include <QAbstractEventDispatcher>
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
    // Qt's own dispatcher handles posted events (a received chunk is one) and then sleeps in the
    // same call. When such an event is what ends the wait, it would sleep on past the answer until
    // the next event, a time-out tick as like as not. Just before it blocks, look at the flag once
    // more and keep it awake. Only the first block of our own call counts: a dialog's loop nested
    // inside it must be free to sleep.
    bool armed = false;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    QMetaObject::Connection wake;
    if (dispatcher)
        wake = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] {
            if (armed && (done() || closing_)) {
                armed = false;
                dispatcher->interrupt();
            }
        });
    while (!done() && !closing_) {
        if (step)
            step();
        // Handle what is pending first and look again: a posted event may already end the wait.
        processEvents();
        if (done() || closing_)
            break;
        armed = true;
        waitForEvents();
        armed = false;
    }
    QObject::disconnect(wake);
    return done();
}

} // namespace lumo

#include "common/Timer.h"

namespace lumo {

Timer::Timer(int intervalMs, Qt::TimerType type, QObject* parent) : QObject(parent)
{
    timer_.setInterval(intervalMs);
    timer_.setTimerType(type);
    connect(&timer_, &QTimer::timeout, this, &Timer::tick);
}

void Timer::setEnabled(bool on)
{
    if (on == timer_.isActive())
        return;
    if (on)
        timer_.start();
    else
        timer_.stop();
}

} // namespace lumo

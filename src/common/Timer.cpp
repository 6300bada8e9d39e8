#include "common/Timer.h"

#include <algorithm>

namespace lumo {

Timer::Timer(int intervalMs, Qt::TimerType type, QObject* parent)
    : QObject(parent), interval_(intervalMs)
{
    timer_.setInterval(intervalMs);
    timer_.setTimerType(type);
    connect(&timer_, &QTimer::timeout, this, &Timer::onTimeout);
}

void Timer::setEnabled(bool on)
{
    if (on == timer_.isActive())
        return;
    if (on) {
        ++starts_;
        burst_ = 1;
        timer_.start(interval_);
    } else {
        timer_.stop();
    }
}

void Timer::onTimeout()
{
    // A handler that disables the timer, or disables and enables it again, ends the burst.
    const unsigned run = starts_;
    const auto running = [&] { return timer_.isActive() && starts_ == run; };
    const int burst = burst_;
    for (int i = 0; i < burst && running(); ++i)
        emit tick();
    if (!running() || !quietAhead_)
        return;
    const int next = std::clamp(quietAhead_(), 0, MaxBurst - 1) + 1;
    if (next != burst_) {
        burst_ = next;
        timer_.start(interval_ * burst_);
    }
}

} // namespace lumo

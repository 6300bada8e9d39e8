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
        since_.start();
    } else {
        deliverQuietTicksPast();
        timer_.stop();
    }
}

void Timer::deliverQuietTicksPast()
{
    if (burst_ <= 1 || !quietAhead_)
        return;
    const int past = static_cast<int>(std::min<qint64>(since_.elapsed() / interval_, burst_ - 1));
    burst_ = 1; // delivered once, also when a tick handler disables the timer again
    for (int i = 0; i < past && timer_.isActive() && quietAhead_() > 0; ++i)
        emit tick();
}

void Timer::onTimeout()
{
    since_.start();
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
        since_.start();
    }
}

} // namespace lumo

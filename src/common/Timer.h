#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace lumo {

// A window timer with an Enabled switch. Enabling a timer that already runs keeps its running
// period: the next tick comes when it was due anyway. (QTimer::start() would restart it, and the
// reply waits rely on the first tick after the wait began, however often they enable it.)
class Timer : public QObject {
    Q_OBJECT
public:
    Timer(int intervalMs, Qt::TimerType type, QObject* parent = nullptr);

    void setEnabled(bool on);
    bool enabled() const { return timer_.isActive(); }
    int interval() const { return interval_; }
    // Takes effect at the next enabling; a running timer keeps its period until then.
    void setInterval(int intervalMs) { interval_ = std::max(1, intervalMs); }

    // Quiet ticks: after each tick the timer asks how many of the coming ticks will do nothing but
    // count. It then sleeps through them and delivers them, one after another, just before the
    // first tick that may do more, instead of waking for each. A timer disabled in the meantime
    // delivers those already past as it stops, each only while the function still calls the next
    // tick quiet, so no tick is lost. Without this function (or with 0) every tick comes alone.
    void setQuietTicks(std::function<int()> ahead) { quietAhead_ = std::move(ahead); }

    // The most ticks delivered at one wake.
    static constexpr int MaxBurst = 100;

signals:
    void tick();

private:
    void onTimeout();
    void deliverQuietTicksPast();

    QTimer timer_;
    QElapsedTimer since_; // since the wake (or start) from which the coming ticks are counted
    int interval_;
    int burst_ = 1;       // ticks delivered at the next timeout
    unsigned starts_ = 0; // counts the enablings, to tell a burst that it was restarted
    std::function<int()> quietAhead_;
};

} // namespace lumo

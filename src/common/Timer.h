#pragma once

#include <QObject>
#include <QTimer>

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
    int interval() const { return timer_.interval(); }

signals:
    void tick();

private:
    QTimer timer_;
};

} // namespace lumo

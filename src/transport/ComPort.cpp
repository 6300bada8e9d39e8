#include "transport/ComPort.h"

namespace lumo {

void ComPort::queueReceived(const QByteArray& chunk)
{
    queued_.append(chunk);
    QMetaObject::invokeMethod(this, [this] { deliverNext(); }, Qt::QueuedConnection);
}

// One chunk per call, so that a wait inside a packet handler still receives the later ones.
void ComPort::deliverNext()
{
    if (!connected()) {
        queued_.clear();
        return;
    }
    if (!queued_.isEmpty())
        emit received(queued_.takeFirst());
}

// Only the chunks already waiting: those that come while they are handled have their own queued
// calls, and a line that never stops talking must not keep the caller here.
void ComPort::deliverReceived()
{
    for (qsizetype waiting = queued_.size(); waiting > 0 && !queued_.isEmpty() && connected();
         --waiting)
        emit received(queued_.takeFirst());
}

} // namespace lumo

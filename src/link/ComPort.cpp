#include "link/ComPort.h"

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

void ComPort::deliverReceived()
{
    while (!queued_.isEmpty() && connected())
        emit received(queued_.takeFirst());
}

} // namespace lumo

/*
 * Keeps the stop string; changing it drops buffered bytes and any partly received packet.
 */
#include "link/ComDataPacket.h"

namespace lumo {

void ComDataPacket::setStopString(const QByteArray& stop)
{
    if (stop == stop_)
        return;
    stop_ = stop;
    buffer_.clear();
    inPacket_ = false;
}

void ComDataPacket::feed(const QByteArray&) {}

} // namespace lumo

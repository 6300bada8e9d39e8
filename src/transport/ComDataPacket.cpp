#include "transport/ComDataPacket.h"

namespace lumo {

namespace {
constexpr char StartChar = ':';
}

void ComDataPacket::setStopString(const QByteArray& stop)
{
    if (stop == stop_)
        return;
    stop_ = stop;
    buffer_.clear();
    inPacket_ = false;
}

void ComDataPacket::feed(const QByteArray& chunk)
{
    buffer_.append(chunk);
    for (;;) {
        if (!inPacket_) {
            const qsizetype start = buffer_.indexOf(StartChar);
            if (start < 0)
                break;
            buffer_.remove(0, start);
            inPacket_ = true;
        }
        // The stop string is looked for behind the start character only.
        const qsizetype stop = buffer_.indexOf(stop_, 1);
        if (stop < 0)
            break;
        const QByteArray packet = buffer_.mid(1, stop - 1);
        buffer_.remove(0, stop + stop_.size());
        inPacket_ = false;

        // The handler may feed further chunks or change the stop string before it returns, so
        // the members are consistent before the call and read afresh after it. A local copy
        // keeps the handler alive even if it replaces itself.
        if (onPacket_) {
            const PacketHandler handler = onPacket_;
            handler(packet);
        }
    }
    if (buffer_.size() >= MaxBufferSize) {
        buffer_.clear();
        inPacket_ = false;
    }
}

} // namespace lumo

#pragma once

#include <QByteArray>

namespace lumo {

struct Context;

// Handles one packet from ComDataPacket1: decode, credit it to CurrentSlot, end the wait, store
// and show the values; then purge the port and let pending events run.
void ComDataPacket1Packet(Context& c, const QByteArray& text);

} // namespace lumo

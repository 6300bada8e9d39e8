#include "protocol/ModbusAscii.h"

namespace lumo::protocol {

QByteArray BuildReadRequest(uint8_t, uint16_t, uint16_t) { return {}; }
QByteArray BuildWriteRequest(uint8_t, uint16_t, uint16_t) { return {}; }
bool DecodeReply(const QByteArray&, DecodedReply& out)
{
    out = {};
    return false;
}

} // namespace lumo::protocol

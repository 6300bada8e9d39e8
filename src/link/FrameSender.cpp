#include "link/FrameSender.h"

#include "link/ComPort.h"
#include "link/LinkLog.h"
#include "protocol/ModbusAscii.h"

namespace lumo {

void SendFrame(ComPort& port, const QByteArray& frame)
{
    if (!port.connected())
        return;
    qCDebug(lcFrames) << "tx" << frame;
    try {
        port.writeStr(frame);
    } catch (const ComPortError& e) {
        qCDebug(lcLink) << "write failed:" << e.what();
    }
}

void SendReadRequest(ComPort& port, uint8_t address, uint16_t reg, uint16_t count)
{
    SendFrame(port, protocol::BuildReadRequest(address, reg, count));
}

void SendWriteRequest(ComPort& port, uint8_t address, uint16_t reg, uint16_t value)
{
    SendFrame(port, protocol::BuildWriteRequest(address, reg, value));
}

} // namespace lumo

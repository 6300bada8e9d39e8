/*
 * Sends protocol frames. The read and write helpers build a frame and pass it to SendFrame, which
 * logs and writes it and reports the outcome to an optional observer.
 */
#include "link/FrameSender.h"

#include "link/ComPort.h"
#include "link/LinkLog.h"
#include "poll/Observer.h"
#include "protocol/ModbusAscii.h"

namespace lumo {

void SendFrame(ComPort& port, const QByteArray& frame, Observer* observer)
{
    // A closed port gets no write and no observer report.
    if (!port.connected())
        return;
    qCDebug(lcFrames) << "tx" << frame;
    bool written = true;
    // A ComPortError is caught and logged here. The observer's written flag is then the only sign
    // of the failure.
    try {
        port.writeStr(frame);
    } catch (const ComPortError& e) {
        written = false;
        qCDebug(lcLink) << "write failed:" << e.what();
    }
    if (observer)
        observer->frameSent(frame, written);
}

void SendReadRequest(ComPort& port, uint8_t address, uint16_t reg, uint16_t count,
                     Observer* observer)
{
    SendFrame(port, protocol::BuildReadRequest(address, reg, count), observer);
}

void SendWriteRequest(ComPort& port, uint8_t address, uint16_t reg, uint16_t value,
                      Observer* observer)
{
    SendFrame(port, protocol::BuildWriteRequest(address, reg, value), observer);
}

} // namespace lumo

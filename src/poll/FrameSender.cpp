/*
 * Sends Modbus ASCII requests in two layers. The port-level functions build a frame, write it when
 * the port is connected and report it to the observer. The context-level ones first record the
 * request on the line (PollState::Line) for the current slot, then send it through the port-level
 * ones.
 */
#include "poll/FrameSender.h"

#include "poll/Context.h"
#include "poll/Observer.h"
#include "poll/PollState.h"
#include "protocol/ModbusAscii.h"
#include "transport/ComPort.h"
#include "transport/LinkLog.h"

namespace lumo {

void SendFrame(ComPort& port, const QByteArray& frame, Observer* observer)
{
    if (!port.connected())
        return;
    qCDebug(lcFrames) << "tx" << frame;
    bool written = true;
    // Only ComPortError is caught; it is logged, and the frame is reported as not written.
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

namespace {

void PutOnLine(Context& c, uint8_t address, uint8_t function, uint16_t reg, uint16_t countOrValue,
               int waitMs)
{
    // Closed port: nothing is recorded, and the send that follows writes nothing either.
    if (c.ComPort1.connected())
        c.st.Line.sent({true, address, function, reg, countOrValue, c.st.CurrentSlot}, waitMs,
                       MonotonicNowMs());
}

} // namespace

void SendReadRequest(Context& c, uint8_t address, uint16_t reg, uint16_t count, int waitMs)
{
    // Only the count's low 8 bits are recorded, as PollSlot notes for the request: a count of 258
    // is recorded as 2.
    PutOnLine(c, address, protocol::ReadHoldingRegisters, reg, count & 0xFF, waitMs);
    SendReadRequest(c.ComPort1, address, reg, count, c.observer);
}

void SendWriteRequest(Context& c, uint8_t address, uint16_t reg, uint16_t value, int waitMs)
{
    PutOnLine(c, address, protocol::WriteSingleRegister, reg, value, waitMs);
    SendWriteRequest(c.ComPort1, address, reg, value, c.observer);
}

} // namespace lumo

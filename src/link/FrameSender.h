#pragma once

#include <QByteArray>

#include <cstdint>

namespace lumo {

class ComPort;

// Writes a frame when the port is connected; otherwise does nothing. A failed write is swallowed:
// the request simply goes unanswered and times out.
void SendFrame(ComPort& port, const QByteArray& frame);
void SendReadRequest(ComPort& port, uint8_t address, uint16_t reg, uint16_t count);
void SendWriteRequest(ComPort& port, uint8_t address, uint16_t reg, uint16_t value);

} // namespace lumo

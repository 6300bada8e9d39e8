#pragma once

#include <QByteArray>

#include <cstdint>

namespace lumo {

class ComPort;
class Observer;
struct Context;

// Writes a frame when the port is connected; otherwise does nothing. A failed write is swallowed:
// the request simply goes unanswered and times out. The observer, when given, hears of every frame
// handed to the port and whether it was written.
void SendFrame(ComPort& port, const QByteArray& frame, Observer* observer = nullptr);
void SendReadRequest(ComPort& port, uint8_t address, uint16_t reg, uint16_t count,
                     Observer* observer = nullptr);
void SendWriteRequest(ComPort& port, uint8_t address, uint16_t reg, uint16_t value,
                      Observer* observer = nullptr);

// The requests of the poll cycle, the exchanges and the search: sent as above (to the context's
// observer), and put on the line (PollState::Line) as the request a reply must fit, for
// CurrentSlot, to be waited for `waitMs`. A closed port puts nothing on the line.
void SendReadRequest(Context& c, uint8_t address, uint16_t reg, uint16_t count, int waitMs);
void SendWriteRequest(Context& c, uint8_t address, uint16_t reg, uint16_t value, int waitMs);

} // namespace lumo

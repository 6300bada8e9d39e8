#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

#include <cstdint>

namespace lumo {

struct Context;
class View;

// Handles one packet from ComDataPacket1: decode, credit it to CurrentSlot, end the wait, store
// and show the values; then purge the port and let pending events run.
void ComDataPacket1Packet(Context& c, const QByteArray& text);

// The decimal places the input reading is shown with: PointPosEdit's number, 0 when it is empty,
// not a whole number or below 1.
int DecimalPlacesShown(const View& view);

// Places a "," so that `places` characters follow it, padding with zeros so that one digit stands
// before it. A leading "-" stays in front: "-5" with 2 places gives "-0,05".
QString InsertDecimalPoint(const QString& text, int places);

// The output current for DAC code v, 4 + v * 16 / 65536 mA, in general format with the given
// decimal separator, cut after four decimals (not rounded).
QString FormatOutputCurrent(int32_t v, QChar decimalSeparator);

} // namespace lumo

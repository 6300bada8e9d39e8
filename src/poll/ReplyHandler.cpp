#include "poll/ReplyHandler.h"

#include "poll/Context.h"

namespace lumo {

void ComDataPacket1Packet(Context&, const QByteArray&) {}

QString InsertDecimalPoint(const QString& text, int) { return text; }

QString FormatOutputCurrent(int32_t, QChar) { return {}; }

} // namespace lumo

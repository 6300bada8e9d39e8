#include "protocol/Confirmation.h"

#include "protocol/ModbusAscii.h"

namespace lumo {

namespace {

constexpr uint8_t ExceptionBit = 0x80;

// The offset of the LRC pair: the hex text in front of it holds the reply's fields.
int FieldsEnd(const QByteArray& text) { return text.indexOf('\r') - 2; }

int Byte(const QByteArray& text, int at) { return protocol::HexByteValue(text.constData() + at) & 0xFF; }

} // namespace

ReplyFit CheckConfirmation(const SentRequest& request, const QByteArray& text)
{
    if (!request.valid)
        return ReplyFit::NoRequest;
    const int end = FieldsEnd(text);
    if (end < 4)
        return ReplyFit::Function;
    const uint8_t address = uint8_t(Byte(text, 0));
    const uint8_t function = uint8_t(Byte(text, 2));
    if ((function & ~ExceptionBit) != request.function)
        return ReplyFit::Function;
    if (address != 0 && request.address != AnyDeviceAddress && address != request.address)
        return ReplyFit::Address;
    if (function & ExceptionBit)
        return ReplyFit::Refused;

    if (request.function == 0x03) {
        const int expectedBytes = 2 * (request.countOrValue & 0xFF);
        if (end < 6 || Byte(text, 4) != expectedBytes || end != 6 + 2 * expectedBytes)
            return ReplyFit::ByteCount;
        return ReplyFit::Fits;
    }
    if (end != 12)
        return ReplyFit::Value;
    if (protocol::HexWordValue(text.constData() + 4) != request.reg)
        return ReplyFit::Register;
    if (protocol::HexWordValue(text.constData() + 8) != request.countOrValue)
        return ReplyFit::Value;
    return ReplyFit::Fits;
}

int MismatchedField(ReplyFit fit, const QByteArray& text)
{
    const int end = FieldsEnd(text);
    switch (fit) {
    case ReplyFit::Function:
        return end >= 4 ? Byte(text, 2) : 0;
    case ReplyFit::Address:
        return Byte(text, 0);
    case ReplyFit::ByteCount:
        return end >= 6 ? Byte(text, 4) : 0;
    case ReplyFit::Register:
        return protocol::HexWordValue(text.constData() + 4);
    case ReplyFit::Value:
        return end >= 12 ? protocol::HexWordValue(text.constData() + 8) : 0;
    default:
        return 0;
    }
}

int ExpectedField(ReplyFit fit, const SentRequest& request)
{
    switch (fit) {
    case ReplyFit::Function:
        return request.function;
    case ReplyFit::Address:
        return request.address;
    case ReplyFit::ByteCount:
        return 2 * (request.countOrValue & 0xFF);
    case ReplyFit::Register:
        return request.reg;
    case ReplyFit::Value:
        return request.countOrValue;
    default:
        return 0;
    }
}

} // namespace lumo

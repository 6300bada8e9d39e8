/*
 * Judges a decoded reply against the request on the line, one field after another, and reports the
 * first one that does not fit; the other two functions give the reply's and the request's value of
 * that field for display.
 */
#include "protocol/Confirmation.h"

#include "protocol/ModbusAscii.h"

namespace lumo {

ReplyFit CheckConfirmation(const SentRequest& request, const protocol::DecodedReply& reply)
{
    if (!request.valid)
        return ReplyFit::NoRequest;
    const int end = reply.length;
    if (end < 4)
        return ReplyFit::Function;
    // Masking the exception bit lets an exception reply to this same function pass here, so that
    // it is reported as Refused below, after the address check.
    if ((reply.function & ~protocol::ExceptionBit) != request.function)
        return ReplyFit::Function;
    if (reply.address != 0 && request.address != AnyDeviceAddress &&
        reply.address != request.address)
        return ReplyFit::Address;
    if (reply.exception())
        return ReplyFit::Refused;

    if (request.function == protocol::ReadHoldingRegisters) {
        // Example: a read of 2 registers expects a byte count of 4 and 6 + 2 * 4 = 14 field
        // characters: the address, function and byte count pairs, then four hex digits per
        // register.
        const int expectedBytes = 2 * (request.countOrValue & 0xFF);
        if (end < 6 || reply.byteCount != expectedBytes || end != 6 + 2 * expectedBytes)
            return ReplyFit::ByteCount;
        return ReplyFit::Fits;
    }
    // Any other function is treated as a write echo: the address, function, register and value
    // make 12 characters.
    if (end != 12)
        return ReplyFit::Value;
    if (reply.reg != request.reg)
        return ReplyFit::Register;
    if (reply.value != request.countOrValue)
        return ReplyFit::Value;
    return ReplyFit::Fits;
}

int MismatchedField(ReplyFit fit, const protocol::DecodedReply& reply)
{
    const int end = reply.length;
    switch (fit) {
    case ReplyFit::Function:
        return end >= 4 ? reply.function : 0;
    case ReplyFit::Address:
        return reply.address;
    case ReplyFit::ByteCount:
        return end >= 6 ? reply.byteCount : 0;
    case ReplyFit::Register:
        return reply.reg;
    case ReplyFit::Value:
        return end >= 12 ? reply.value : 0;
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

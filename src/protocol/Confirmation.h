#pragma once

#include "protocol/ModbusAscii.h"

#include <cstdint>

namespace lumo {

// The request last put on the line, as a reply must fit it. Modbus on a serial line carries no
// transaction id, so this is all there is to tell a reply to this request from a late one to an
// earlier request.
struct SentRequest {
    bool valid = false;
    uint8_t address = 0;
    uint8_t function = 0;   // 0x03 read holding registers, 0x06 write single register
    uint16_t reg = 0;
    uint16_t countOrValue = 0; // a read: the count as it went out (low 8 bits); a write: the value
    uint32_t slot = 0;      // CurrentSlot when it went out
};

// The address every device answers; a reply to it may come from any address.
constexpr uint8_t AnyDeviceAddress = 255;

// How a reply text fits the request. Refused: an exception reply to this very request (the device
// answered, with a refusal). The others say why a frame is no reply to it.
enum class ReplyFit : uint8_t { Fits, Refused, NoRequest, Function, ByteCount, Register, Value, Address };

// Checks a reply that passed the frame checks, or was refused only for its function code (as
// CheckReply decoded it), against the request: the function code or its exception, a read's byte
// count and its length, a write's register and value, and the device address unless the request
// went to AnyDeviceAddress. A reply from address 0 is not judged by its address here: the reply
// handler has its own rule for it.
ReplyFit CheckConfirmation(const SentRequest& request, const protocol::DecodedReply& reply);

// What the reply holds in the field that did not fit, for the traffic window: the function code,
// the byte count, the register or the value, or the address. 0 for the other outcomes.
int MismatchedField(ReplyFit fit, const protocol::DecodedReply& reply);
// What the request wanted in that field.
int ExpectedField(ReplyFit fit, const SentRequest& request);

} // namespace lumo

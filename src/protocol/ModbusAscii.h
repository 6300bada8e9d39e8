#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>

// Modbus ASCII frames: the two requests the tool sends (read holding registers, write single
// register) and the reply texts the packet framer hands over. Pure text in, text out: no port.
namespace lumo::protocol {

// The two functions this device is spoken to with.
constexpr uint8_t ReadHoldingRegisters = 0x03;
constexpr uint8_t WriteSingleRegister = 0x06;
// Set in the function code of an exception reply.
constexpr uint8_t ExceptionBit = 0x80;

// One reply as the decoder read it, once, for the frame checks, the check against the request
// (Confirmation.h) and whoever handles or shows it. Every field the reply does not carry is 0.
struct DecodedReply {
    uint8_t address = 0;
    // The function code as received: an exception reply has ExceptionBit set.
    uint8_t function = 0;
    // An exception reply: the pair after the function code (on a frame that short, its LRC).
    uint8_t exceptionCode = 0;
    // A read reply (function 0-4): the byte count it announces.
    uint8_t byteCount = 0;
    // A write's echo (function 5, 6, 15, 16): its register and value.
    uint16_t reg = 0;
    uint16_t value = 0;
    // Hex characters of the fields, from the address up to the LRC pair. A CR among them ends the
    // fields there, so that a frame with a CR inside never has the length of a reply.
    int length = 0;
    // A read reply: the values, as far as the byte count and the text go, at most 8; valueCount
    // says how many. A write's echo: its value in values[0].
    uint8_t valueCount = 0;
    std::array<uint16_t, 8> values{};

    bool exception() const;
};

// Digit value of one hex character. Never rejects: 'a'..'f' and 'A'..'F' give 10..15, '0'..'9'
// give 0..9, anything else gives an out-of-range number that the LRC check catches.
int HexDigitValue(char c);
// (first digit << 4) | second digit; callers use the low 8 bits.
int HexByteValue(const char* twoChars);
// Four digits, most significant first, kept in 16 bits.
uint16_t HexWordValue(const char* fourChars);
// Writes the low 8 bits of byte as two upper-case hex digits at dst[0], dst[1].
void PutHexByte(char* dst, unsigned byte);
// LRC of the pairs from text[0] up to, but not including, the pair directly in front of CR.
// Returns -1 when no CR stands two characters after a pair boundary within the text.
int ComputeLrc(const QByteArray& text);
// True when the pair in front of CR equals the LRC of the pairs before it.
bool CheckLrc(const QByteArray& text);

// The 17-character frames, ":" ... LRC CR LF, upper-case digits.
QByteArray BuildReadRequest(uint8_t address, uint16_t reg, uint16_t count);
QByteArray BuildWriteRequest(uint8_t address, uint16_t reg, uint16_t value);

// Why a reply text was refused: even length or too short for its fields (Length), a bad or
// missing LRC (Lrc), an exception reply or a function code other than 0-6, 15, 16 (Function).
enum class ReplyCheck { Ok, Length, Lrc, Function };

// Checks and decodes a reply text (the frame without ":" and LF: hex pairs then CR).
// Returns false for: even length, a bad or missing LRC, an exception reply (bit 0x80), a function
// code other than 0-6, 15, 16, and a text too short for the fields it must read. A read reply
// whose byte count announces more values than the text holds, or more than 8, is decoded as far as
// it goes: whole values present before the LRC, at most 8. `out` is zeroed first in every case;
// it stays zero for a text refused for its Length or Lrc. A text refused for its Function keeps
// its address, function code, exception code and length: the reply check judges it too.
bool DecodeReply(const QByteArray& text, DecodedReply& out);
// The same check, telling why a text was refused.
ReplyCheck CheckReply(const QByteArray& text, DecodedReply& out);

} // namespace lumo::protocol

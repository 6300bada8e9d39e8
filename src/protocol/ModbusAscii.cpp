#include "protocol/ModbusAscii.h"

#include <algorithm>
#include <cstring>

namespace lumo::protocol {

namespace {

constexpr char Digits[] = "0123456789ABCDEF";
constexpr char CR = '\r';

constexpr char ReadTemplate[] = ":aa03pppp00nnLL\r\n";
constexpr char WriteTemplate[] = ":aa06ppppvvvvLL\r\n";
constexpr int FrameLength = 17;
static_assert(sizeof(ReadTemplate) - 1 == FrameLength);
static_assert(sizeof(WriteTemplate) - 1 == FrameLength);

// Where the LRC scan of a text stopped: the offset of the pair in front of CR, and the 8-bit sum
// of the pairs before it. Pairs start at even offsets; a CR elsewhere is just data.
struct LrcScan {
    bool found = false;
    int lrcPos = 0;
    uint8_t sum = 0;
};

LrcScan ScanLrc(const char* p, int size)
{
    LrcScan scan;
    int pos = 0;
    while (pos + 2 < size) {
        if (p[pos + 2] == CR) {
            scan.found = true;
            scan.lrcPos = pos;
            return scan;
        }
        scan.sum = static_cast<uint8_t>(scan.sum + HexByteValue(p + pos));
        pos += 2;
    }
    return scan;
}

LrcScan ScanLrc(const QByteArray& text) { return ScanLrc(text.constData(), int(text.size())); }

uint8_t LrcOfSum(uint8_t sum) { return static_cast<uint8_t>(256 - sum); }

QByteArray FinishRequest(QByteArray frame)
{
    // The LRC covers the pairs after ":", up to the placeholder in front of CR.
    const LrcScan scan = ScanLrc(frame.constData() + 1, int(frame.size()) - 1);
    PutHexByte(frame.data() + 13, LrcOfSum(scan.sum));
    return frame;
}

// The fields run up to the LRC pair at `lrcPos`, or up to two characters before a CR that stands
// earlier (a CR inside a pair, or at the very start).
int FieldsLength(const char* p, int lrcPos)
{
    const void* cr = std::memchr(p, CR, size_t(lrcPos) + 2);
    return cr ? int(static_cast<const char*>(cr) - p) - 2 : lrcPos;
}

bool IsAcceptedFunction(uint8_t function)
{
    return function <= 6 || function == 15 || function == 16;
}

} // namespace

int HexDigitValue(char c)
{
    // Signed code, compared as unsigned: a code of 0x80 or above counts as huge and takes the
    // lower-case branch, giving a negative (out-of-range) digit.
    const int code = static_cast<signed char>(c);
    const unsigned asUnsigned = static_cast<unsigned>(code);
    if (asUnsigned > 0x59)
        return code - 0x57;
    if (asUnsigned > 0x39)
        return code - 0x37;
    return code - 0x30;
}

int HexByteValue(const char* twoChars)
{
    const unsigned high = static_cast<unsigned>(HexDigitValue(twoChars[0]));
    const unsigned low = static_cast<unsigned>(HexDigitValue(twoChars[1]));
    return static_cast<int>((high << 4) | low);
}

uint16_t HexWordValue(const char* fourChars)
{
    unsigned value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value * 16u + static_cast<unsigned>(HexDigitValue(fourChars[i]))) & 0xFFFFu;
    return static_cast<uint16_t>(value);
}

void PutHexByte(char* dst, unsigned byte)
{
    dst[0] = Digits[(byte >> 4) & 0x0F];
    dst[1] = Digits[byte & 0x0F];
}

int ComputeLrc(const QByteArray& text)
{
    const LrcScan scan = ScanLrc(text);
    return scan.found ? LrcOfSum(scan.sum) : -1;
}

bool CheckLrc(const QByteArray& text)
{
    const LrcScan scan = ScanLrc(text);
    if (!scan.found)
        return false;
    const uint8_t received = static_cast<uint8_t>(HexByteValue(text.constData() + scan.lrcPos));
    return received == LrcOfSum(scan.sum);
}

QByteArray BuildReadRequest(uint8_t address, uint16_t reg, uint16_t count)
{
    QByteArray frame(ReadTemplate, FrameLength);
    PutHexByte(frame.data() + 1, address);
    PutHexByte(frame.data() + 5, reg >> 8);
    PutHexByte(frame.data() + 7, reg & 0xFF);
    PutHexByte(frame.data() + 11, count & 0xFF); // the count's high byte stays "00"
    return FinishRequest(frame);
}

QByteArray BuildWriteRequest(uint8_t address, uint16_t reg, uint16_t value)
{
    QByteArray frame(WriteTemplate, FrameLength);
    PutHexByte(frame.data() + 1, address);
    PutHexByte(frame.data() + 5, reg >> 8);
    PutHexByte(frame.data() + 7, reg & 0xFF);
    PutHexByte(frame.data() + 9, value >> 8);
    PutHexByte(frame.data() + 11, value & 0xFF);
    return FinishRequest(frame);
}

bool DecodeReply(const QByteArray& text, DecodedReply& out)
{
    return CheckReply(text, out) == ReplyCheck::Ok;
}

ReplyCheck CheckReply(const QByteArray& text, DecodedReply& out)
{
    out = {};
    if (text.size() % 2 == 0)
        return ReplyCheck::Length;
    const LrcScan scan = ScanLrc(text);
    if (!scan.found)
        return ReplyCheck::Lrc;
    const char* p = text.constData();
    if (static_cast<uint8_t>(HexByteValue(p + scan.lrcPos)) != LrcOfSum(scan.sum))
        return ReplyCheck::Lrc;

    // Every field read below must lie in front of the LRC pair.
    const int end = scan.lrcPos;
    if (end < 4)
        return ReplyCheck::Length;
    DecodedReply reply;
    reply.length = FieldsLength(p, end);
    reply.address = static_cast<uint8_t>(HexByteValue(p));
    reply.function = static_cast<uint8_t>(HexByteValue(p + 2));
    if (reply.exception() || !IsAcceptedFunction(reply.function)) {
        // The text goes on past the LRC pair (CR at least), so the pair after the function is
        // there even when it is the LRC.
        if (reply.exception())
            reply.exceptionCode = static_cast<uint8_t>(HexByteValue(p + 4));
        out = reply;
        return ReplyCheck::Function;
    }

    if (reply.function < 5) {
        if (end < 6)
            return ReplyCheck::Length;
        reply.byteCount = static_cast<uint8_t>(HexByteValue(p + 4));
        const int announced = reply.byteCount >> 1;
        const int present = (end - 6) / 4;
        const int count = std::min({announced, present, static_cast<int>(reply.values.size())});
        for (int i = 0; i < count; ++i)
            reply.values[i] = HexWordValue(p + 6 + 4 * i);
        reply.valueCount = static_cast<uint8_t>(count);
    } else {
        if (end < 12)
            return ReplyCheck::Length;
        reply.reg = HexWordValue(p + 4);
        reply.value = HexWordValue(p + 8);
        reply.values[0] = reply.value;
        reply.valueCount = 1;
    }
    out = reply;
    return ReplyCheck::Ok;
}

bool DecodedReply::exception() const { return (function & ExceptionBit) != 0; }

} // namespace lumo::protocol

// Fuzzes the reply decoder with raw texts, and checks it against replies built here from
// random fields with an LRC computed independently of the codec. Also checks that the requests
// the codec builds carry the fields and a valid LRC.
#include "FuzzCheck.h"
#include "protocol/ModbusAscii.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace lumo::protocol;

namespace {

bool allZero(const DecodedReply& r)
{
    return r.address == 0 && r.function == 0 && r.exceptionCode == 0 && r.byteCount == 0 &&
           r.reg == 0 && r.value == 0 && r.length == 0 && r.valueCount == 0 &&
           std::all_of(r.values.begin(), r.values.end(), [](uint16_t v) { return v == 0; });
}

// Modbus ASCII LRC: the two's complement of the 8-bit sum of the bytes.
uint8_t lrcOf(const std::vector<uint8_t>& bytes)
{
    unsigned sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    return static_cast<uint8_t>(-sum);
}

// Hex pairs, each digit in upper or lower case as the mask says, then CR.
QByteArray hexText(const std::vector<uint8_t>& bytes, uint64_t caseMask)
{
    static const char upper[] = "0123456789ABCDEF";
    static const char lower[] = "0123456789abcdef";
    QByteArray text;
    for (size_t i = 0; i < bytes.size() * 2; ++i) {
        const unsigned digit = (i % 2 == 0) ? bytes[i / 2] >> 4 : bytes[i / 2] & 0x0F;
        text += ((caseMask >> (i % 64)) & 1) ? lower[digit] : upper[digit];
    }
    text += '\r';
    return text;
}

int parseHexByte(const QByteArray& text, int pos)
{
    bool ok = false;
    const int value = text.mid(pos, 2).toInt(&ok, 16);
    FUZZ_CHECK(ok);
    return value;
}

void checkRawText(const QByteArray& text)
{
    DecodedReply reply;
    reply.address = 0x5A;
    reply.values.fill(0xA5A5);
    const ReplyCheck check = CheckReply(text, reply);
    if (check != ReplyCheck::Ok) {
        FUZZ_CHECK(!DecodeReply(text, reply));
        FUZZ_CHECK(std::all_of(reply.values.begin(), reply.values.end(),
                               [](uint16_t v) { return v == 0; }));
        FUZZ_CHECK(reply.valueCount == 0 && reply.byteCount == 0 && reply.reg == 0 &&
                   reply.value == 0);
        if (check != ReplyCheck::Function) {
            FUZZ_CHECK(allZero(reply));
            return;
        }
        // Refused for its function only: the header is kept for the check against the request.
        FUZZ_CHECK(reply.address == static_cast<uint8_t>(HexByteValue(text.constData())));
        FUZZ_CHECK(reply.function == static_cast<uint8_t>(HexByteValue(text.constData() + 2)));
        FUZZ_CHECK(reply.length >= -2 && reply.length < text.size());
        return;
    }
    FUZZ_CHECK(reply.length >= -2 && reply.length < text.size());
    FUZZ_CHECK(text.size() % 2 == 1);
    FUZZ_CHECK(CheckLrc(text));
    FUZZ_CHECK(reply.address == static_cast<uint8_t>(HexByteValue(text.constData())));
    const int lrc = ComputeLrc(text);
    FUZZ_CHECK(lrc >= 0 && lrc <= 255);
}

// A reply built from fields: read replies (functions 0-4) with a byte count that may disagree
// with the values present, single-write echoes (5, 6, 15, 16), exceptions and other functions.
void checkBuiltReply(FuzzedDataProvider& in)
{
    const auto address = in.ConsumeIntegral<uint8_t>();
    const auto function = in.ConsumeIntegral<uint8_t>();
    const uint64_t caseMask = in.ConsumeIntegral<uint64_t>();
    const auto lrcError = in.ConsumeIntegral<uint8_t>();
    std::vector<uint8_t> bytes{address, function};

    const bool readReply = function <= 4;
    const bool echoReply = function == 5 || function == 6 || function == 15 || function == 16;
    DecodedReply expected;
    expected.address = address;
    if (readReply) {
        const auto byteCount = in.ConsumeIntegral<uint8_t>();
        const int present = in.ConsumeIntegralInRange(0, 10);
        bytes.push_back(byteCount);
        for (int i = 0; i < present; ++i) {
            const auto value = in.ConsumeIntegral<uint16_t>();
            bytes.push_back(value >> 8);
            bytes.push_back(value & 0xFF);
            if (i < byteCount / 2 && i < 8)
                expected.values[i] = value;
        }
    } else if (echoReply) {
        const auto reg = in.ConsumeIntegral<uint16_t>();
        const auto value = in.ConsumeIntegral<uint16_t>();
        bytes.insert(bytes.end(),
                     {uint8_t(reg >> 8), uint8_t(reg), uint8_t(value >> 8), uint8_t(value)});
        expected.values[0] = value;
    } else {
        const auto extra = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange(0, 20));
        bytes.insert(bytes.end(), extra.begin(), extra.end());
    }
    bytes.push_back(static_cast<uint8_t>(lrcOf(bytes) + lrcError));

    DecodedReply reply;
    const bool ok = DecodeReply(hexText(bytes, caseMask), reply);
    if (lrcError != 0) {
        FUZZ_CHECK(!ok);
        FUZZ_CHECK(allZero(reply));
        return;
    }
    if (!(readReply || echoReply)) {
        // Refused for its function: the header stays for the check against the request.
        FUZZ_CHECK(!ok);
        FUZZ_CHECK(reply.address == address && reply.function == function);
        FUZZ_CHECK(reply.length == 2 * int(bytes.size() - 1));
        return;
    }
    FUZZ_CHECK(ok);
    FUZZ_CHECK(reply.address == expected.address && reply.function == function);
    FUZZ_CHECK(reply.length == 2 * int(bytes.size() - 1));
    FUZZ_CHECK(reply.values == expected.values);
}

void checkRequests(FuzzedDataProvider& in)
{
    const auto address = in.ConsumeIntegral<uint8_t>();
    const auto reg = in.ConsumeIntegral<uint16_t>();
    const auto value = in.ConsumeIntegral<uint16_t>();

    const QByteArray write = BuildWriteRequest(address, reg, value);
    const QByteArray read = BuildReadRequest(address, reg, value);
    for (const QByteArray& frame : {write, read}) {
        FUZZ_CHECK(frame.size() == 17 && frame.startsWith(':') && frame.endsWith("\r\n"));
        for (int i = 1; i < 15; ++i)
            FUZZ_CHECK((frame[i] >= '0' && frame[i] <= '9') ||
                       (frame[i] >= 'A' && frame[i] <= 'F'));
        std::vector<uint8_t> bytes;
        for (int pos = 1; pos < 13; pos += 2)
            bytes.push_back(static_cast<uint8_t>(parseHexByte(frame, pos)));
        FUZZ_CHECK(parseHexByte(frame, 13) == lrcOf(bytes));
        FUZZ_CHECK(bytes[0] == address && bytes[2] == (reg >> 8) && bytes[3] == (reg & 0xFF));
    }
    FUZZ_CHECK(parseHexByte(write, 3) == 6 && parseHexByte(write, 9) == (value >> 8) &&
               parseHexByte(write, 11) == (value & 0xFF));
    FUZZ_CHECK(parseHexByte(read, 3) == 3 && parseHexByte(read, 9) == 0 &&
               parseHexByte(read, 11) == (value & 0xFF));

    // A device echoes a single write: the echo decodes to the written value.
    DecodedReply reply;
    FUZZ_CHECK(DecodeReply(write.mid(1, 15), reply));
    FUZZ_CHECK(reply.address == address && reply.values[0] == value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    checkRawText(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    FuzzedDataProvider in(data, size);
    checkBuiltReply(in);
    checkRequests(in);
    return 0;
}

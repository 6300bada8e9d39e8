/*
 * Builds the poll state and reply texts that tests expect, framing bytes with an LRC computed here
 * rather than by the codec.
 */
#include "support/Fixture.h"

#include <vector>

namespace lumo::test {

namespace {

// Hex pairs, the LRC (two's complement of the byte sum) and CR.
QByteArray Encode(std::vector<uint8_t> bytes)
{
    unsigned sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    // Example: the bytes 01 03 sum to 4, so the LRC byte is 0xFC and the text is 0103FC followed
    // by CR.
    bytes.push_back(static_cast<uint8_t>(-sum));
    QByteArray text;
    for (uint8_t b : bytes)
        text += QByteArray::number(b, 16).rightJustified(2, '0').toUpper();
    return text + '\r';
}

} // namespace

void Expect(PollState& st, uint32_t slot)
{
    const PollSlot& s = st.slot(slot);
    st.CurrentSlot = slot;
    st.AwaitingReply = true;
    // The reply timeout is multiplied by 10 to give the wait in milliseconds.
    const int waitMs = st.ReplyTimeout * 10;
    if (s.WritePending && s.WriteSent)
        st.Line.sent({true, s.DeviceAddress, 0x06, s.WriteRegister, s.WriteValue, slot}, waitMs, 0);
    else
        st.Line.sent(
            {true, s.DeviceAddress, 0x03, s.ReadRegister, uint16_t(s.ReadCount & 0xFF), slot},
            waitMs, 0);
}

QByteArray ReplyText(uint8_t address, uint8_t function, std::initializer_list<uint8_t> data)
{
    std::vector<uint8_t> bytes{address, function};
    bytes.insert(bytes.end(), data.begin(), data.end());
    return Encode(bytes);
}

QByteArray ReadReply(uint8_t address, std::initializer_list<uint16_t> values)
{
    // The byte count is two per value, and each value goes high byte first.
    std::vector<uint8_t> bytes{address, 3, static_cast<uint8_t>(values.size() * 2)};
    for (uint16_t v : values) {
        bytes.push_back(v >> 8);
        bytes.push_back(v & 0xFF);
    }
    return Encode(bytes);
}

} // namespace lumo::test

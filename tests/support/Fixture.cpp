#include "support/Fixture.h"

#include "link/Exchange.h"
#include "poll/PollCycle.h"
#include "poll/ReplyHandler.h"

#include <vector>

namespace lumo::test {

namespace {

// Hex pairs, the LRC (two's complement of the byte sum) and CR.
QByteArray Encode(std::vector<uint8_t> bytes)
{
    unsigned sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    bytes.push_back(static_cast<uint8_t>(-sum));
    QByteArray text;
    for (uint8_t b : bytes)
        text += QByteArray::number(b, 16).rightJustified(2, '0').toUpper();
    return text + '\r';
}

} // namespace

CoreFixture::CoreFixture()
{
    packet.setStopString("\n");
}

void CoreFixture::wire()
{
    QObject::connect(&port, &ComPort::received, &port,
                     [this](const QByteArray& chunk) { packet.feed(chunk); });
    packet.setOnPacket([this](const QByteArray& text) { ComDataPacket1Packet(ctx, text); });
    QObject::connect(&timer1, &Timer::tick, &timer1, [this] { Timer1Timer(ctx); });
    QObject::connect(&detect, &Timer::tick, &detect, [this] { DetectTimerTimer(ctx); });
}

void CoreFixture::layOutSlots(int periodTicks)
{
    const uint16_t regs[5] = {0x0000, 0x0135, 0x0134, 0x0133, 0x0021};
    for (int i = 0; i < 5; ++i) {
        st.Slots[i].DeviceAddress = 255;
        st.Slots[i].ReadRegister = regs[i];
        st.Slots[i].ReadCount = 1;
        st.Slots[i].PairValues = 0;
    }
    st.SlotCount = 5;
    st.PollPeriodTicks = periodTicks;
}

QByteArray ReplyText(uint8_t address, uint8_t function, std::initializer_list<uint8_t> data)
{
    std::vector<uint8_t> bytes{address, function};
    bytes.insert(bytes.end(), data.begin(), data.end());
    return Encode(bytes);
}

QByteArray ReadReply(uint8_t address, std::initializer_list<uint16_t> values)
{
    std::vector<uint8_t> bytes{address, 3, static_cast<uint8_t>(values.size() * 2)};
    for (uint16_t v : values) {
        bytes.push_back(v >> 8);
        bytes.push_back(v & 0xFF);
    }
    return Encode(bytes);
}

} // namespace lumo::test

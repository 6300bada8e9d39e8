/*
 * Sets up and changes the poll table's slots in place.
 */
#include "poll/PollState.h"

#include "protocol/Registers.h"

namespace lumo {

void LayOutPollSlots(PollState& st)
{
    const uint16_t registers[5] = {reg::InputReading, reg::DacCode, reg::Point4mA, reg::Point20mA,
                                   reg::PointPosition};
    for (int i = 0; i < 5; ++i) {
        PollSlot& s = st.Slots[i];
        s.DeviceAddress = 255;
        s.ReadRegister = registers[i];
        s.ReadCount = 1;
        s.PairValues = 0;
    }
    st.SlotCount = 5;
}

void ClearWriteRequest(PollState& st, uint32_t slot)
{
    // slot() wraps the index modulo MaxSlots, so slot 103 clears slot 3.
    PollSlot& s = st.slot(slot);
    s.WritePending = 0;
    s.WriteSent = 0;
    s.WriteRegister = 0;
    s.WriteValue = 0;
}

void QueueWrite(PollState& st, uint16_t reg, uint16_t value)
{
    PollSlot& s = st.Slots[0];
    s.WriteRegister = reg;
    s.WriteValue = value;
    // Clearing WriteSent makes slot 0's next turn send this write instead of awaiting the echo of
    // the one it replaced.
    s.WriteSent = 0;
    s.WritePending = 1;
}

} // namespace lumo

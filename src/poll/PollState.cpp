#include "poll/PollState.h"

namespace lumo {

void ClearWriteRequest(PollState& st, uint32_t slot)
{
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
    s.WriteSent = 0;
    s.WritePending = 1;
}

} // namespace lumo

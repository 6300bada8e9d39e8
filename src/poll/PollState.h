#pragma once

#include "poll/RequestOnLine.h"

#include <QString>

#include <array>
#include <cstdint>

namespace lumo {

constexpr int MaxSlots = 100;
constexpr int ValuesPerSlot = 8;
constexpr int ReplyTimeoutTicks = 50;

// One slot of the poll table: what to read, at most one queued write, and the last answer.
struct PollSlot {
    uint8_t DeviceAddress = 0;
    uint16_t ReadRegister = 0;
    uint16_t ReadCount = 0; // at most 8; only its low 8 bits go into the request
    uint16_t WritePending = 0;
    uint8_t WriteSent = 0;
    uint16_t WriteRegister = 0;
    uint16_t WriteValue = 0;
    uint8_t PairValues = 0; // join pairs of 16-bit values into 32-bit values
    uint8_t SlotAnswered = 0;
    std::array<int32_t, ValuesPerSlot> SlotValues{};
};

// The poll table and the poll state, plus the flags the reply handler shares with the operator's
// commands. Plain data, owned by the main window for its whole life; every piece of code that
// reads or changes it gets it by reference.
struct PollState {
    std::array<PollSlot, MaxSlots> Slots{};

    uint32_t SlotCount = 0;
    uint32_t CurrentSlot = 0;
    bool PollCycleActive = false;
    bool AwaitingReply = false;
    int32_t ReplyCountdown = ReplyTimeoutTicks;
    int32_t ReplyTimeout = ReplyTimeoutTicks; // what ReplyCountdown starts from at each request
    uint32_t IdleTicks = 0;
    int32_t PollPeriodTicks = 5; // compared with IdleTicks as unsigned: negative never elapses
    bool ExchangeActive = false;
    bool ExchangeWaiting = false;

    // The request on the line and what the line may still carry: written only through its own
    // methods.
    RequestOnLine Line;

    // A connect or a device search is running: a second one started from inside its waits is
    // ignored, so that it cannot take the exchange over halfway.
    bool LinkBusy = false;

    // The port the write queued in slot 0 was given for: it goes out on that port only.
    QString WriteForPort;
    // Queued writes dropped because the link was made to another port.
    uint32_t WritesDroppedForPort = 0;

    bool DACminEditing = false;
    bool DACmaxEditing = false;

    PollSlot& slot(uint32_t i) { return Slots[i % MaxSlots]; }
    PollSlot& current() { return slot(CurrentSlot); }
};

// Slots 0 to 4 as the window initialisation lays them out: address 255, one register each
// (the input reading, the DAC code, the 4 mA point, the 20 mA point, the decimal point), no
// pairing; SlotCount 5. No other field is touched.
void LayOutPollSlots(PollState& st);

// Clears the slot's queued write: WritePending, WriteSent, WriteRegister and WriteValue.
void ClearWriteRequest(PollState& st, uint32_t slot);

// Queues a write in slot 0, replacing whatever it held, sent or not.
void QueueWrite(PollState& st, uint16_t reg, uint16_t value);

} // namespace lumo

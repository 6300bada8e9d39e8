#pragma once

#include "commands/Commands.h"
#include "common/EventPump.h"
#include "common/Timer.h"
#include "poll/Context.h"
#include "poll/PollCycle.h"
#include "poll/PollState.h"
#include "poll/Readings.h"
#include "poll/ReplyHandler.h"
#include "session/Exchange.h"
#include "session/Wiring.h"
#include "support/FakeComPort.h"
#include "support/FakeView.h"
#include "support/WindowHandlers.h"
#include "transport/ComDataPacket.h"
#include "transport/SerialComPort.h"

#include <QByteArray>

#include <initializer_list>

namespace lumo::test {

// The core pieces of the main window around a port of the given kind, with a fake view.
template <class Port> struct Core {
    PollState st;
    Port port;
    ComDataPacket packet;
    Timer timer1{10, Qt::PreciseTimer};
    Timer detect{50, Qt::PreciseTimer};
    FakeView view;
    EventPump events;
    Context ctx{st, port, packet, timer1, detect, view, events};

    Core() { packet.setStopString("\n"); }

    // Wires the core as the main window does (the port to the framer, the framer to the reply
    // handler, the timers to their handlers) and the edit fields' change handlers.
    void wire()
    {
        ConnectCore(ctx);
        view.onChange[Control::DACminEdit] = [this] { DACminEditChange(ctx); };
        view.onChange[Control::DACmaxEdit] = [this] { DACmaxEditChange(ctx); };
        view.onChange[Control::PointPosEdit] = [this] { PointPosEditChange(ctx); };
    }

    // Slots 0 to 4 as the window initialisation sets them; the period in ticks.
    void layOutSlots(int periodTicks = 50)
    {
        LayOutPollSlots(st);
        st.PollPeriodTicks = periodTicks;
    }
};

using CoreFixture = Core<FakeComPort>;
using LiveCore = Core<SerialComPort>;

// What the send step leaves for a reply to `slot`: CurrentSlot, AwaitingReply, and the request a
// reply must fit (the slot's write when it has been sent, its read otherwise).
void Expect(PollState& st, uint32_t slot);

// A reply text as the framer delivers it (no ":" and LF; CR kept), its LRC computed here,
// independently of the codec under test.
QByteArray ReplyText(uint8_t address, uint8_t function, std::initializer_list<uint8_t> data);
// A read reply (function 03) carrying the given 16-bit values.
QByteArray ReadReply(uint8_t address, std::initializer_list<uint16_t> values);

} // namespace lumo::test

#pragma once

#include "common/EventPump.h"
#include "common/Timer.h"
#include "link/ComDataPacket.h"
#include "poll/Context.h"
#include "poll/PollState.h"
#include "support/FakeComPort.h"
#include "support/FakeView.h"

#include <QByteArray>

#include <initializer_list>

namespace lumo::test {

// The core pieces of the main window built from fakes, with the five poll slots laid out as the
// window initialisation leaves them.
struct CoreFixture {
    PollState st;
    FakeComPort port;
    ComDataPacket packet;
    Timer timer1{10, Qt::PreciseTimer};
    Timer detect{50, Qt::CoarseTimer};
    FakeView view;
    EventPump events;
    Context ctx{st, port, packet, timer1, detect, view, events};

    CoreFixture();
    // Connects the port to the framer and the framer to the reply handler, and the two timers to
    // their handlers, as the main window does.
    void wire();
    // Slots 0 to 4 as the window initialisation sets them; period in ticks.
    void layOutSlots(int periodTicks = 50);
};

// A reply text as the framer delivers it (no ":" and LF; CR kept), its LRC computed here,
// independently of the codec under test.
QByteArray ReplyText(uint8_t address, uint8_t function, std::initializer_list<uint8_t> data);
// A read reply (function 03) carrying the given 16-bit values.
QByteArray ReadReply(uint8_t address, std::initializer_list<uint16_t> values);

} // namespace lumo::test

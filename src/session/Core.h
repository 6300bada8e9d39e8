#pragma once

#include "common/EventPump.h"
#include "common/Timer.h"
#include "poll/Context.h"
#include "poll/Observer.h"
#include "poll/PollState.h"
#include "transport/AnyComPort.h"
#include "transport/ComDataPacket.h"

#include <memory>

namespace lumo {

class View;

// How a core waits for the device and whom its slots address.
struct CoreSetup {
    // The slots' device address (the one every device answers, as the window lays the slots out).
    uint8_t address = 255;
    // The reply wait of connecting and searching.
    int replyWaitMs = 50;
    // The poll request's time-out, in poll ticks.
    int32_t replyTimeoutTicks = ReplyTimeoutTicks;
    // Grow both waits by the round trip to a network port's server, measured as the port opens
    // (a serial port's round trip is 0). Waits a user gave stay as given.
    bool roundTripAllowance = false;
};

// Everything that talks to one device: the poll state, the port and its framer, the poll tick and
// the reply wait, the event wait, the observers, and the context that hands them to the poll,
// session and command code. The pieces are wired to each other as the program runs them
// (ConnectCore); the slots are laid out as the window initialisation lays them, addressed as the
// setup says; the framer cuts frames at LF. The main window, each lumo-cli command and each
// candidate of a parallel search make one, the same way.
class Core {
public:
    // `events`: the wait to use instead of a plain EventPump (one that a search can stop), kept
    // for the core's life.
    explicit Core(View& view, const CoreSetup& setup = {},
                  std::unique_ptr<EventPump> events = nullptr);
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    static constexpr int TickMs = 10;

    PollState st;
    AnyComPort ComPort1;
    ComDataPacket ComDataPacket1;
    Timer Timer1{TickMs, Qt::PreciseTimer};
    // A coarse timer fires up to 5 % early or late.
    Timer DetectTimer;

private:
    std::unique_ptr<EventPump> events_;

public:
    EventPump& events;
    Context ctx;
    // Who listens to what the link and the poll cycle do.
    ObserverHub hub{ctx};

private:
    CoreSetup setup_;
};

} // namespace lumo

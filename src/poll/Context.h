#pragma once

namespace lumo {

struct PollState;
class ComPort;
class ComDataPacket;
class Timer;
class View;
class EventPump;
class Observer;

// Everything the poll cycle, the reply handler, the exchanges and the commands work on. The main
// window owns the pieces and hands this bundle of references to the code in poll/, session/ and
// commands/; tests build one from fakes.
struct Context {
    PollState& st;
    ComPort& ComPort1;
    ComDataPacket& ComDataPacket1;
    Timer& Timer1;
    Timer& DetectTimer;
    View& view;
    EventPump& events;
    // Who listens to what the link and the poll cycle do (an ObserverHub); null: nobody.
    Observer* observer = nullptr;
};

} // namespace lumo

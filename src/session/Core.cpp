#include "session/Core.h"

#include "session/Wiring.h"

namespace lumo {

Core::Core(View& view, const CoreSetup& setup, std::unique_ptr<EventPump> events)
    : DetectTimer(setup.replyWaitMs, Qt::PreciseTimer),
      events_(events ? std::move(events) : std::make_unique<EventPump>()), events(*events_),
      ctx{st, ComPort1, ComDataPacket1, Timer1, DetectTimer, view, *events_}, setup_(setup)
{
    ConnectCore(ctx);
    // An open of a network port that is under way ends at once when the waits end (the window
    // closes, Ctrl+C, a search that no longer needs this port).
    ComPort1.network().setCancel([this] { return this->events.closing(); });
    LayOutPollSlots(st);
    for (uint32_t i = 0; i < st.SlotCount; ++i)
        st.Slots[i].DeviceAddress = setup.address;
    st.ReplyTimeout = setup.replyTimeoutTicks;
    ComDataPacket1.setStopString("\n");
    if (setup.roundTripAllowance) {
        QObject::connect(&ComPort1, &ComPort::opened, &ComPort1, [this] {
            const int roundTrip = ComPort1.roundTripMs();
            DetectTimer.setInterval(setup_.replyWaitMs + roundTrip);
            st.ReplyTimeout = setup_.replyTimeoutTicks + (roundTrip + TickMs - 1) / TickMs;
        });
    }
}

Core::~Core()
{
    Timer1.setEnabled(false);
    DetectTimer.setEnabled(false);
}

} // namespace lumo

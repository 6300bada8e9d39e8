#include "session/Wiring.h"

#include "common/Timer.h"
#include "poll/Context.h"
#include "poll/PollCycle.h"
#include "poll/PollState.h"
#include "poll/ReplyHandler.h"
#include "poll/View.h"
#include "session/Exchange.h"
#include "transport/ComDataPacket.h"
#include "transport/ComPort.h"

namespace lumo {

void ConnectCore(Context& c)
{
    QObject::connect(&c.ComPort1, &ComPort::received, &c.ComPort1, [&c](const QByteArray& chunk) {
        c.st.Line.bytesReceived();
        c.ComDataPacket1.feed(chunk);
    });
    // A port just opened may carry replies to requests of an earlier opening (a reconnect faster
    // than the device), and nothing has been asked on it yet.
    QObject::connect(&c.ComPort1, &ComPort::opened, &c.ComPort1,
                     [&c] { c.st.Line.portOpened(); });
    c.ComDataPacket1.setOnPacket([&c](const QByteArray& text) { ComDataPacket1Packet(c, text); });
    QObject::connect(&c.Timer1, &Timer::tick, &c.Timer1, [&c] { Timer1Timer(c); });
    // Between poll cycles the program does not wake every 10 ms only to count.
    c.Timer1.setQuietTicks([&c] { return QuietTicksAhead(c.st); });
    QObject::connect(&c.DetectTimer, &Timer::tick, &c.DetectTimer, [&c] { DetectTimerTimer(c); });
    // A lost line is closed: nothing answers any more, the indicator says so at once, and the
    // poll cycle stops; a command given meanwhile waits for the next connect.
    QObject::connect(&c.ComPort1, &ComPort::lost, &c.ComPort1, [&c] { StopPolling(c); });
}

} // namespace lumo

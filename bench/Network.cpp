// The figures of the network ports: what a serial device server on the loopback adds to each
// request, raw and RFC 2217, against the same transmitter on its own line.
#include "Figures.h"

#include "Harness.h"
#include "transport/AnyComPort.h"
#include "transport/ComDataPacket.h"

#include "support/Ser2net.h"
#include "support/SimProcess.h"
#include <QCoreApplication>

#include <algorithm>

namespace lumo::bench {

namespace {

// Request to reply, in ms, on the named port: the identification's request written as the
// window writes it (queues cleared first), timed until the framer delivers the reply. Through the
// program's own port and framer, without the window's 50 ms cut-off, so that a slow reply is
// measured rather than lost.
std::vector<double> roundTrips(const QString& name, int runs)
{
    AnyComPort port;
    ComDataPacket packet;
    packet.setStopString("\n");
    int replies = 0;
    packet.setOnPacket([&](const QByteArray&) { ++replies; });
    QObject::connect(&port, &ComPort::received, &port,
                     [&](const QByteArray& chunk) { packet.feed(chunk); });
    port.setPort(name);
    port.open();
    const QByteArray request(":FF0307100001E6\r\n"); // read 0x0710, the identification
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const int before = replies;
        const int64_t t0 = monotonicNs();
        port.clearBuffer(true, true);
        port.writeStr(request);
        while (replies == before && monotonicNs() - t0 < 2'000'000'000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (replies == before)
            fail(QStringLiteral("no reply on %1").arg(name));
        ms.push_back(double(monotonicNs() - t0) / 1e6);
    }
    port.close();
    return ms;
}

double percentile95(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * 0.95))];
}

} // namespace

std::vector<Row> networkPorts(const Settings& s)
{
    const int runs = std::max(50, int(500 * s.scale));
    test::SimProcess sim;
    if (!sim.start())
        fail(sim.errorText());
    const Spread direct = spread(roundTrips(sim.ptyPath(), runs));

    std::vector<Row> rows;
    // ser2net's chardelay holds what the line sends for more to come: its own delay, apart from
    // what the program adds.
    for (const bool charDelay : {true, false}) {
        test::Ser2net server;
        if (!server.start(sim.ptyPath(), QStringLiteral("115200n81"), charDelay))
            fail(QStringLiteral("ser2net did not start (scripts/deps.sh test installs it)"));
        for (const QString& port : {server.rawName(), server.telnetName()}) {
            const std::vector<double> ms = roundTrips(port, runs);
            const Spread x = spread(ms);
            const double added = x.median - direct.median;
            const double p95 = percentile95(ms);
            rows.push_back(
                {QStringLiteral("added latency per request, ser2net %1, chardelay %2")
                     .arg(port.startsWith(QLatin1String("rfc")) ? QStringLiteral("rfc2217")
                                                                : QStringLiteral("raw"),
                          charDelay ? QStringLiteral("on") : QStringLiteral("off")),
                 QStringLiteral(
                     "median request-to-reply time of the identification's read through "
                     "ser2net on 127.0.0.1 less that on the line itself (%1 ms), %2 runs "
                     "each")
                     .arg(num(direct.median, 2))
                     .arg(runs),
                 QStringLiteral("+%1 ms (request to reply: median %2, 95 % %3, max %4 ms)")
                     .arg(num(added, 2), num(x.median, 2), num(p95, 2), num(x.max, 2)),
                 QStringLiteral("added <= 5 ms, 95 % within the 50 ms reply wait"),
                 added <= 5.0 && p95 < 50.0});
        }
    }
    return rows;
}

} // namespace lumo::bench

/*
 * Builds a bench from a simulated transmitter on a pty and the wired core, and reads back the
 * requests the transmitter logged.
 */
#include "support/SimBench.h"

#include "session/Connection.h"

#include <QFile>

namespace lumo::test {

QStringList ReceivedRequests(const QString& logPath)
{
    QFile f(logPath);
    QStringList out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const int at = line.indexOf(" rx :");
        if (at >= 0)
            out << QString::fromLatin1(line.mid(at + 4)).section("\\r", 0, 0);
    }
    return out;
}

SimBench::SimBench(QStringList args, int periodTicks)
{
    wire();
    layOutSlots(periodTicks);
    args << "--log" << logPath;
    if (!sim.start(args))
        qFatal("%s", qPrintable(sim.errorText()));
    // This makes a connect open the simulator's line.
    view.texts[Control::ComboBox1] = sim.ptyPath();
}

bool SimBench::connect()
{
    ConnectBtnClick(ctx);
    return port.connected() && view.image == IndicatorGreen;
}

} // namespace lumo::test

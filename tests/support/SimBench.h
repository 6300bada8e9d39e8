#pragma once

#include "support/Fixture.h"
#include "support/SimProcess.h"

#include <QStringList>
#include <QTemporaryDir>

namespace lumo::test {

// The request frames a transmitter logged (--log FILE) as received, in order, without CR LF.
QStringList ReceivedRequests(const QString& logPath);

// A transmitter on a pty and the core around the real serial port, wired as the main window
// wires it, with ComboBox1 naming the transmitter's line.
struct SimBench : LiveCore {
    SimProcess sim;
    QTemporaryDir dir{LogDirTemplate()};
    QString logPath = dir.filePath("sim.log");

    explicit SimBench(QStringList args = {}, int periodTicks = 10);
    QStringList requests() const { return ReceivedRequests(logPath); }
    // A register of the transmitter, read through its command input.
    int reg(const QString& r) { return sim.query("get " + r).toInt(); }
    // Presses "Подключиться"; true when connected with a green indicator.
    bool connect();
};

} // namespace lumo::test

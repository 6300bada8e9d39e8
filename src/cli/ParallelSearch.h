#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace lumo {
class EventPump;
}

namespace lumo::cli {

// One candidate of a search, tried on a port of its own.
struct CandidateScan {
    QString name;
    QString label;         // what the search window shows for it: the port and the baud rate
    bool opened = false;   // the port opened
    bool answered = false; // the search stops here: something answered (ScanCandidate)
    uint8_t address = 0;   // slot 0's device address after the scan: the last one that answered
};

// Tries every candidate at once, each in a thread of its own with its own port, poll state and
// timers, through the search's own steps and timing (ScanCandidate), so that N ports take about
// the time of one. The result is in the order of `names`; a search that tries them in turn stops
// at the first that answered, so once that one is known the candidates after it are stopped, and
// their results mean nothing. `timeoutMs` is the reply wait; `address` slot 0's address to begin
// with. The wait for them runs on `events`; when it is closing (interrupted), they are all stopped.
std::vector<CandidateScan> ScanAtOnce(const QStringList& names, int timeoutMs, int address,
                                      EventPump& events);

// The index of the candidate a search in turn would have stopped at, or -1.
int FirstAnswered(const std::vector<CandidateScan>& scans);

} // namespace lumo::cli

#pragma once

#include <QString>

namespace lumo {
class ObserverHub;
}

namespace lumo::cli {

struct Options;

// Journals every write the hub's core sends, for as long as the hub lives.
void JournalWrites(ObserverHub& hub);
// One line for the writes that could not be journalled (the journal's path, how many, the first
// reason); empty while every entry went in.
QString JournalFailure();

// `journal`: the entries, oldest first, filtered by --since and --port; a line of the file that
// is no entry is named on standard error and passed over.
int PrintJournal(const Options& o);

} // namespace lumo::cli

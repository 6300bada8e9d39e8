#pragma once

#include "record/Journal.h"

#include <QHash>
#include <QList>
#include <QString>

namespace lumo {

// Reads a journal file and folds its lines into one entry per write: the outcome line of a write
// takes the place of its pending line (the time the write went out stays). Entries keep the order
// of their first line, so the oldest comes first. A line that is no entry is skipped and
// remembered by its number; the rest is read on.
//
// update() reads only what was added since the last call, so a window can follow the file. A
// file that got shorter (replaced, emptied) is read again from its start.
class JournalReader {
public:
    explicit JournalReader(QString path);

    // False, with error(), when the file exists and cannot be read; a missing file is an empty
    // journal. `toEnd`: a last line without its line end is read too (the file is complete);
    // otherwise it waits for the rest of it.
    bool update(bool toEnd = false);

    const QList<JournalEntry>& entries() const { return entries_; }
    // Line numbers (from 1) skipped since the last call.
    QList<qint64> takeSkipped();
    QString error() const { return error_; }
    QString path() const { return path_; }

private:
    void reset();
    void take(const QByteArray& line);

    QString path_;
    qint64 offset_ = 0;
    qint64 lineNumber_ = 0;
    QList<JournalEntry> entries_;
    QHash<QString, int> byId_;
    QList<qint64> skipped_;
    QString error_;
};

} // namespace lumo

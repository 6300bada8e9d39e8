/*
 * Follows a journal file incrementally: update() reads the bytes past offset_, splits complete
 * lines and hands each to take(), which parses it and merges it with byId_ into entries_. The
 * offset advances only past consumed lines, so a partial last line is read again on the next call.
 */
#include "record/JournalReader.h"

#include <QFile>

namespace lumo {

JournalReader::JournalReader(QString path) : path_(std::move(path)) {}

void JournalReader::reset()
{
    offset_ = 0;
    lineNumber_ = 0;
    entries_.clear();
    byId_.clear();
}

bool JournalReader::update(bool toEnd)
{
    error_.clear();
    QFile file(path_);
    // A missing file is an empty journal: the state is cleared and no error is set.
    if (!file.exists()) {
        reset();
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        error_ = file.errorString();
        return false;
    }
    // A file shorter than what was consumed has been replaced, so everything is rebuilt from byte
    // 0.
    if (file.size() < offset_)
        reset();
    if (!file.seek(offset_)) {
        error_ = file.errorString();
        return false;
    }
    const QByteArray added = file.readAll();
    qsizetype from = 0;
    for (;;) {
        const qsizetype end = added.indexOf('\n', from);
        if (end < 0)
            break;
        take(added.mid(from, end - from));
        from = end + 1;
    }
    if (toEnd && from < added.size()) {
        take(added.mid(from));
        from = added.size();
    }
    // Only whole lines count. If the last newline ends at byte 90 of 100 new bytes, offset_ grows
    // by 90 and the 10-byte tail is read again next time.
    offset_ += from;
    return true;
}

void JournalReader::take(const QByteArray& line)
{
    // Blank lines are counted too, so skipped numbers match the file's own line numbers.
    ++lineNumber_;
    if (line.trimmed().isEmpty())
        return;
    std::optional<JournalEntry> e = ParseJournalLine(line);
    if (!e) {
        skipped_ << lineNumber_;
        return;
    }
    const auto known = byId_.constFind(e->id);
    if (known == byId_.constEnd()) {
        byId_.insert(e->id, int(entries_.size()));
        entries_ << *e;
        return;
    }
    JournalEntry& earlier = entries_[*known];
    // A pending line read after its outcome (two programs' lines cannot do that, but an edited
    // file can) does not undo the outcome.
    if (e->outcome == JournalOutcome::Pending && earlier.outcome != JournalOutcome::Pending)
        return;
    // The outcome line replaces the whole entry but keeps the earlier sent time.
    e->sent = earlier.sent;
    earlier = *e;
}

QList<qint64> JournalReader::takeSkipped()
{
    QList<qint64> s;
    s.swap(skipped_);
    return s;
}

} // namespace lumo

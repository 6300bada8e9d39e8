#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace lumo {

// What became of a write to a device. Pending: it went out and nothing more is known yet; a
// pending entry that is never followed by its outcome is a write whose program ended (was
// killed, or the machine stopped) before the outcome came.
enum class JournalOutcome : uint8_t { Pending, Confirmed, Refused, NotConfirmed, NotSent };

// The outcome as the journal file writes it ("pending", "confirmed", "refused", "not_confirmed",
// "not_sent"), and back; and as a person reads it, in Russian.
QString OutcomeKey(JournalOutcome outcome);
std::optional<JournalOutcome> OutcomeFromKey(const QString& key);
QString OutcomeText(JournalOutcome outcome);

// One change made to a transmitter. Values are the register's 16 bits as the device holds them;
// each has a text in the user's terms beside it ("150" for the 20 mA point 1500, the input
// mode's name). `before` is the value last read from the device, none when it was never read.
struct JournalEntry {
    QString id;     // the same in the pending line and the outcome line of one write
    QDateTime time; // when this line was written, with the zone's offset
    QDateTime sent; // when the write went out (or was given up, for one never sent)
    QString zone;   // the system's time zone, "Europe/Moscow"
    QString user, host, program, version;
    qint64 pid = 0;
    QString port;   // as the program opened it: /dev/ttyUSB0, rfc2217://cabinet:2217
    QString device; // the device's kind
    int address = 0;
    QString what; // the setting, as the window names it: "20 мА"
    uint16_t reg = 0;
    std::optional<uint16_t> before;
    QString beforeText;
    uint16_t asked = 0;
    QString askedText;
    std::optional<uint16_t> readBack;
    QString readBackText;
    JournalOutcome outcome = JournalOutcome::Pending;
    QString detail; // why, where the outcome is not plain
};

// The journal's line format: one JSON object per line (UTF-8, LF), format version 1. The keys
// are those of JournalEntry (sent, read_back, before_text ...); a value never read is null.
QJsonObject JournalJson(const JournalEntry& e);
QByteArray JournalLine(const JournalEntry& e); // the object and "\n"
// An entry from one line (without its line ending); none when the line is no entry of a known
// format version.
std::optional<JournalEntry> ParseJournalLine(const QByteArray& line);

// Where the journal is: $LUMO_JOURNAL when set, otherwise journal.jsonl in the user's state
// folder, $XDG_STATE_HOME/lumo-config (an absolute XDG_STATE_HOME only), by default
// ~/.local/state/lumo-config.
QString JournalPath();

// Adds one line at the end of the journal file, creating its folder (0700, as the state folder
// is meant to be) and the file when missing. The line goes in whole under the file's lock, or
// not at all, and is synced to the disk before this returns. Empty, or the system's reason.
QString AppendJournalLine(const QString& path, const QByteArray& line);

// The system log's native protocol: one datagram of FIELD=value lines (a value that holds a line
// end in the binary form), for the journal socket of systemd.
QByteArray SystemJournalRecord(const JournalEntry& e);
constexpr const char* SystemJournalSocket = "/run/systemd/journal/socket";
// Sends it without waiting; false where there is no system log or it did not take it.
bool SendToSystemJournal(const QByteArray& record, const QString& socketPath);

// Where a program's entries go: the journal file and the system log. record() returns the
// file's error (empty when the line is on disk): the file is the record the program answers
// for; a system log that is missing or refuses is passed over.
class Journal {
public:
    explicit Journal(QString path = JournalPath(),
                     QString socketPath = QString::fromLatin1(SystemJournalSocket));
    QString record(const JournalEntry& e) const;
    QString path() const { return path_; }

private:
    QString path_;
    QString socket_;
};

} // namespace lumo

/*
 * Journals device writes through a listener owned by the observer hub, gathers journalling
 * failures in a process-wide list for one summary line, and prints the journal filtered by time
 * and port. JournalFailure reports only what the listener's error callback has gathered.
 */
#include "cli/JournalCommand.h"

#include "cli/Exit.h"
#include "cli/Options.h"
#include "cli/Output.h"
#include "poll/Observer.h"
#include "record/JournalListener.h"
#include "record/JournalReader.h"

#include <QFileInfo>
#include <QJsonDocument>

namespace lumo::cli {

namespace {

QStringList& Failures()
{
    // Only appended to in this file, never cleared, so it holds every failure of the process.
    static QStringList failures;
    return failures;
}

// The listener, gone with the hub it listens to.
class JournalHolder : public QObject {
public:
    // The hub is the QObject parent, so the holder and its listener are deleted with the hub. The
    // journal member is declared before the listener, so it already exists when the listener is
    // built.
    explicit JournalHolder(ObserverHub& hub)
        : QObject(&hub), listener([this](const JournalEntry& e) { return journal.record(e); },
                                  [](const QString& message) { Failures() << message; })
    {
        hub.add(&listener);
    }

    Journal journal;
    JournalListener listener;
};

QDateTime SinceTime(const QString& text)
{
    // A full ISO date-time is tried first, then a bare date taken as the start of that day in
    // local time, so 2025-03-04 means midnight.
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDate::fromString(text, Qt::ISODate).startOfDay();
    if (!t.isValid())
        throw Failure{ExitUsage, QStringLiteral("--since: «%1» не время (2025-03-04 или "
                                                "2025-03-04T10:00)")
                                     .arg(text)};
    return t;
}

bool OfPort(const JournalEntry& e, const QString& port)
{
    // An empty filter matches every entry. "ttyUSB0" also matches an entry recorded as
    // "/dev/ttyUSB0", and a text with a slash also matches after links are resolved.
    return port.isEmpty() || e.port == port || e.port == QLatin1String("/dev/") + port ||
           (port.contains(QLatin1Char('/')) && e.port == QFileInfo(port).canonicalFilePath());
}

QString EntryLine(const JournalEntry& e)
{
    const QString before = e.before ? e.beforeText : QStringLiteral("неизвестно");
    QString outcome = OutcomeText(e.outcome);
    if (!e.detail.isEmpty())
        outcome += QStringLiteral(": ") + e.detail;
    return QStringLiteral("%1  %2  %3, адрес %4  %5: %6 -> %7  %8  (%9@%10, %11 %12)")
        .arg(e.sent.toString(Qt::ISODate), e.port,
             e.device.isEmpty() ? QStringLiteral("?") : e.device)
        .arg(e.address)
        .arg(e.what, before, e.askedText, outcome, e.user, e.host, e.program, e.version);
}

} // namespace

void JournalWrites(ObserverHub& hub) { new JournalHolder(hub); }

QString JournalFailure()
{
    const QStringList& f = Failures();
    if (f.isEmpty())
        return {};
    // Three failures give the first reason plus " (и ещё 2)".
    QString line = QStringLiteral("журнал изменений %1: %2").arg(JournalPath(), f.first());
    if (f.size() > 1)
        line += QStringLiteral(" (и ещё %1)").arg(f.size() - 1);
    return line;
}

int PrintJournal(const Options& o)
{
    const QDateTime since = o.since.isEmpty() ? QDateTime() : SinceTime(o.since);
    JournalReader reader(JournalPath());
    const bool read = reader.update(true);
    // Skipped lines are reported even when the read then fails.
    for (qint64 line : reader.takeSkipped())
        PrintError(QStringLiteral("журнал изменений %1: строка %2 пропущена: это не запись журнала")
                       .arg(reader.path())
                       .arg(line));
    if (!read)
        throw Failure{ExitFile, QStringLiteral("журнал изменений %1 не читается: %2")
                                    .arg(reader.path(), reader.error())};
    for (const JournalEntry& e : reader.entries()) {
        if ((since.isValid() && e.sent < since) || !OfPort(e, o.port))
            continue;
        if (o.json)
            PrintJson(JournalJson(e));
        else
            PrintLine(EntryLine(e));
    }
    return ExitOk;
}

} // namespace lumo::cli

/*
 * Records each change written to a device in two places: a JSON line appended to a journal file,
 * and a record sent as a datagram to the system journal's socket. JournalJson and JournalLine
 * build the line, and ParseJournalLine reads one back, refusing any line that lacks what
 * identifies a change. OutcomeNames gives each outcome its key for the file and its text for
 * people. Journal::record appends the line and then sends the record; only the file's error is
 * returned.
 */
#include "record/Journal.h"

#include "platform/AppendLine.h"
#include "platform/FileSync.h"
#include "platform/Files.h"
#include "platform/Sockets.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>

#include <cstring>

namespace lumo {

namespace {

// Written as "v" in each line; ParseJournalLine refuses a line with any other value.
constexpr int FormatVersion = 1;

struct OutcomeName {
    JournalOutcome outcome;
    const char* key;
    const char* text;
};
// One table serves OutcomeKey, OutcomeFromKey and OutcomeText. An outcome missing from it gets an
// empty key and text, and its lines cannot be read back.
const OutcomeName OutcomeNames[] = {
    {JournalOutcome::Pending, "pending", "исход не записан"},
    {JournalOutcome::Confirmed, "confirmed", "подтверждено"},
    {JournalOutcome::Refused, "refused", "отклонено прибором"},
    {JournalOutcome::NotConfirmed, "not_confirmed", "не подтверждено (могло быть записано)"},
    {JournalOutcome::NotSent, "not_sent", "не отправлено"},
};

QString SystemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QJsonValue Value(const std::optional<uint16_t>& v)
{
    // An unknown value is written as JSON null, which Register16 reads back as no value.
    return v ? QJsonValue(int(*v)) : QJsonValue(QJsonValue::Null);
}

std::optional<uint16_t> Register16(const QJsonValue& v)
{
    // Only whole numbers from 0 to 65535 are accepted: 3.5, -1, 70000, a string or null give no
    // value.
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (d < 0 || d > 65535 || d != int(d))
        return std::nullopt;
    return uint16_t(d);
}

QString Time(const QDateTime& t) { return t.toString(Qt::ISODateWithMs); }

void AddField(QByteArray& out, const char* name, const QString& value)
{
    const QByteArray bytes = value.toUtf8();
    out += name;
    if (!bytes.contains('\n')) {
        out += '=' + bytes + '\n';
        return;
    }
    // The binary form: the name, a line end, the length as 64 bits little-endian, the value.
    out += '\n';
    // The length is written low byte first. Example: a 10-byte value holding a line end gives the
    // name, a line end, the bytes 0A 00 00 00 00 00 00 00, the value and a final line end.
    quint64 size = quint64(bytes.size());
    for (int i = 0; i < 8; ++i, size >>= 8)
        out += char(size & 0xFF);
    out += bytes + '\n';
}

QString ValueText(const std::optional<uint16_t>& v, const QString& text)
{
    return v ? text : QStringLiteral("неизвестно");
}

} // namespace

QString OutcomeKey(JournalOutcome outcome)
{
    for (const OutcomeName& n : OutcomeNames)
        if (n.outcome == outcome)
            return QLatin1String(n.key);
    return {};
}

std::optional<JournalOutcome> OutcomeFromKey(const QString& key)
{
    for (const OutcomeName& n : OutcomeNames)
        if (key == QLatin1String(n.key))
            return n.outcome;
    return std::nullopt;
}

QString OutcomeText(JournalOutcome outcome)
{
    for (const OutcomeName& n : OutcomeNames)
        if (n.outcome == outcome)
            return QString::fromUtf8(n.text);
    return {};
}

QJsonObject JournalJson(const JournalEntry& e)
{
    return {{"v", FormatVersion},
            {"id", e.id},
            {"time", Time(e.time)},
            {"sent", Time(e.sent)},
            {"zone", e.zone},
            {"user", e.user},
            {"host", e.host},
            {"program", e.program},
            {"version", e.version},
            {"pid", e.pid},
            {"port", e.port},
            {"device", e.device},
            {"address", e.address},
            {"what", e.what},
            {"register", int(e.reg)},
            {"before", Value(e.before)},
            {"before_text", e.beforeText},
            {"asked", int(e.asked)},
            {"asked_text", e.askedText},
            {"read_back", Value(e.readBack)},
            {"read_back_text", e.readBackText},
            {"outcome", OutcomeKey(e.outcome)},
            {"detail", e.detail}};
}

QByteArray JournalLine(const JournalEntry& e)
{
    return QJsonDocument(JournalJson(e)).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<JournalEntry> ParseJournalLine(const QByteArray& line)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    JournalEntry e;
    e.id = o.value("id").toString();
    // Times are read in the same ISO form with milliseconds that Time() writes, so a line reads
    // back as written.
    e.time = QDateTime::fromString(o.value("time").toString(), Qt::ISODateWithMs);
    e.sent = QDateTime::fromString(o.value("sent").toString(), Qt::ISODateWithMs);
    const auto outcome = OutcomeFromKey(o.value("outcome").toString());
    const auto reg = Register16(o.value("register"));
    const auto asked = Register16(o.value("asked"));
    // The version, id, both times, outcome, register and asked value must all be present and
    // valid. The other fields become empty, zero or no value when missing.
    if (o.value("v").toInt() != FormatVersion || e.id.isEmpty() || !e.time.isValid() ||
        !e.sent.isValid() || !outcome || !reg || !asked)
        return std::nullopt;
    e.outcome = *outcome;
    e.reg = *reg;
    e.asked = *asked;
    e.before = Register16(o.value("before"));
    e.readBack = Register16(o.value("read_back"));
    e.zone = o.value("zone").toString();
    e.user = o.value("user").toString();
    e.host = o.value("host").toString();
    e.program = o.value("program").toString();
    e.version = o.value("version").toString();
    e.pid = o.value("pid").toInteger();
    e.port = o.value("port").toString();
    e.device = o.value("device").toString();
    e.address = o.value("address").toInt();
    e.what = o.value("what").toString();
    e.beforeText = o.value("before_text").toString();
    e.askedText = o.value("asked_text").toString();
    e.readBackText = o.value("read_back_text").toString();
    e.detail = o.value("detail").toString();
    return e;
}

QString JournalPath()
{
    // LUMO_JOURNAL wins when set. With XDG_STATE_HOME=/var/s the journal is
    // /var/s/lumo-config/journal.jsonl; when that variable is unset or relative, ~/.local/state
    // takes its place.
    const QString own = qEnvironmentVariable("LUMO_JOURNAL");
    if (!own.isEmpty())
        return own;
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // The base directory specification counts a relative path as not set.
    if (!QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/lumo-config/journal.jsonl");
}

QString AppendJournalLine(const QString& path, const QByteArray& line)
{
    const platform::OpenedFile opened = platform::OpenToAppend(path);
    const int fd = opened.fd;
    if (fd < 0)
        return SystemText(opened.error);
    const bool regular = platform::IsRegularFile(fd);
    int error = 0;
    {
        platform::LineLock lock(fd, regular);
        error = platform::AppendWhole(fd, line, regular);
        // A plain file's data is synced here, while the lock is still held, rather than on a
        // thread of its own; a device or a pipe gets no sync.
        if (!error && regular)
            error = platform::SyncFileData(fd);
    }
    // A new file is on the disk only once its folder's entry is.
    if (!error && opened.created)
        error = platform::SyncFolder(QFileInfo(path).path());
    // The descriptor is closed even after an error; a failed close is reported only when nothing
    // failed before it.
    const int closed = platform::CloseFile(fd);
    if (!error)
        error = closed;
    return error ? SystemText(error) : QString();
}

QByteArray SystemJournalRecord(const JournalEntry& e)
{
    // An unknown value before the change shows as неизвестно in place of its text.
    QString message =
        QStringLiteral("%1 %2 (адрес %3): %4 %5 -> %6, %7")
            .arg(e.port, e.device)
            .arg(e.address)
            .arg(e.what, ValueText(e.before, e.beforeText), e.askedText, OutcomeText(e.outcome));
    if (!e.detail.isEmpty())
        message += QStringLiteral(" (%1)").arg(e.detail);
    QByteArray out;
    AddField(out, "MESSAGE", message);
    // One kind of message of this program: a change made to a device.
    AddField(out, "MESSAGE_ID", QStringLiteral("8d2b6c1f4e5a4f0d9c3b7a61e2f40c58"));
    // Confirmed and pending changes get priority 5; refused, not confirmed and not sent ones get
    // 4.
    AddField(out, "PRIORITY",
             QString::number(e.outcome == JournalOutcome::Confirmed ||
                                     e.outcome == JournalOutcome::Pending
                                 ? 5    // notice
                                 : 4)); // warning
    AddField(out, "SYSLOG_IDENTIFIER", e.program);
    AddField(out, "LUMO_ID", e.id);
    AddField(out, "LUMO_USER", e.user);
    AddField(out, "LUMO_PROGRAM", e.program + QLatin1Char(' ') + e.version);
    AddField(out, "LUMO_PORT", e.port);
    AddField(out, "LUMO_DEVICE", e.device);
    AddField(out, "LUMO_ADDRESS", QString::number(e.address));
    AddField(out, "LUMO_WHAT", e.what);
    // The register as four hex digits, for example 0x0133 for the 20 mA point.
    AddField(out, "LUMO_REGISTER", QStringLiteral("0x%1").arg(e.reg, 4, 16, QLatin1Char('0')));
    AddField(out, "LUMO_BEFORE", e.before ? QString::number(*e.before) : QStringLiteral("unknown"));
    AddField(out, "LUMO_BEFORE_TEXT", ValueText(e.before, e.beforeText));
    AddField(out, "LUMO_AFTER", QString::number(e.asked));
    AddField(out, "LUMO_AFTER_TEXT", e.askedText);
    // Left out when no value was read back.
    if (e.readBack)
        AddField(out, "LUMO_READ_BACK", QString::number(*e.readBack));
    AddField(out, "LUMO_OUTCOME", OutcomeKey(e.outcome));
    if (!e.detail.isEmpty())
        AddField(out, "LUMO_DETAIL", e.detail);
    AddField(out, "LUMO_SENT", Time(e.sent));
    return out;
}

bool SendToSystemJournal(const QByteArray& record, const QString& socketPath)
{
    return platform::SendLocalDatagram(socketPath, record);
}

Journal::Journal(QString path, QString socketPath)
    : path_(std::move(path)), socket_(std::move(socketPath))
{
}

QString Journal::record(const JournalEntry& e) const
{
    // The file line is written first; the system journal record is sent even when the file could
    // not be written.
    const QString error = AppendJournalLine(path_, JournalLine(e));
    SendToSystemJournal(SystemJournalRecord(e), socket_);
    return error;
}

} // namespace lumo

#include "record/Journal.h"

#include "record/AppendLine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace lumo {

namespace {

constexpr int FormatVersion = 1;

struct OutcomeName {
    JournalOutcome outcome;
    const char* key;
    const char* text;
};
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
    return v ? QJsonValue(int(*v)) : QJsonValue(QJsonValue::Null);
}

std::optional<uint16_t> Register16(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (d < 0 || d > 65535 || d != int(d))
        return std::nullopt;
    return uint16_t(d);
}

QString Time(const QDateTime& t) { return t.toString(Qt::ISODateWithMs); }

// Makes the folder and the ones above it that are missing, each 0700.
int MakeFolder(const QString& path)
{
    const QString parent = QFileInfo(path).path();
    if (parent != path && !QFileInfo::exists(parent))
        if (const int error = MakeFolder(parent))
            return error;
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

int SyncFolder(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = 0;
    while (::fsync(fd) != 0)
        if (errno != EINTR) {
            error = errno;
            break;
        }
    ::close(fd);
    return error;
}

int OpenForAppend(const QString& path, bool& created)
{
    const QByteArray name = QFile::encodeName(path);
    const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY;
    created = false;
    for (;;) {
        const int fd = ::open(name.constData(), flags);
        if (fd >= 0 || (errno != ENOENT && errno != EINTR))
            return fd;
        if (errno == EINTR)
            continue;
        if (const int error = MakeFolder(QFileInfo(path).path())) {
            errno = error;
            return -1;
        }
        const int made = ::open(name.constData(), flags | O_CREAT | O_EXCL, 0666);
        if (made >= 0) {
            created = true;
            return made;
        }
        if (errno != EEXIST && errno != EINTR)
            return -1;
        // Another program made it meanwhile, or the call was interrupted: open it again.
    }
}

int DataSync(int fd)
{
    while (::fdatasync(fd) != 0)
        if (errno != EINTR)
            return errno;
    return 0;
}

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
    e.time = QDateTime::fromString(o.value("time").toString(), Qt::ISODateWithMs);
    e.sent = QDateTime::fromString(o.value("sent").toString(), Qt::ISODateWithMs);
    const auto outcome = OutcomeFromKey(o.value("outcome").toString());
    const auto reg = Register16(o.value("register"));
    const auto asked = Register16(o.value("asked"));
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
    bool created = false;
    const int fd = OpenForAppend(path, created);
    if (fd < 0)
        return SystemText(errno);
    struct stat st = {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    int error = 0;
    {
        LineLock lock(fd, regular);
        error = AppendWhole(fd, line, regular);
        if (!error && regular)
            error = DataSync(fd);
    }
    // A new file is on the disk only once its folder's entry is.
    if (!error && created)
        error = SyncFolder(QFileInfo(path).path());
    if (::close(fd) != 0 && errno != EINTR && !error)
        error = errno;
    return error ? SystemText(error) : QString();
}

QByteArray SystemJournalRecord(const JournalEntry& e)
{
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
    AddField(out, "LUMO_REGISTER", QStringLiteral("0x%1").arg(e.reg, 4, 16, QLatin1Char('0')));
    AddField(out, "LUMO_BEFORE", e.before ? QString::number(*e.before) : QStringLiteral("unknown"));
    AddField(out, "LUMO_BEFORE_TEXT", ValueText(e.before, e.beforeText));
    AddField(out, "LUMO_AFTER", QString::number(e.asked));
    AddField(out, "LUMO_AFTER_TEXT", e.askedText);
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
    const QByteArray name = QFile::encodeName(socketPath);
    sockaddr_un address = {};
    if (name.isEmpty() || size_t(name.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    ssize_t sent = -1;
    do
        sent = ::sendto(fd, record.constData(), size_t(record.size()), MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&address), sizeof address);
    while (sent < 0 && errno == EINTR);
    ::close(fd);
    return sent == record.size();
}

Journal::Journal(QString path, QString socketPath)
    : path_(std::move(path)), socket_(std::move(socketPath))
{
}

QString Journal::record(const JournalEntry& e) const
{
    const QString error = AppendJournalLine(path_, JournalLine(e));
    SendToSystemJournal(SystemJournalRecord(e), socket_);
    return error;
}

} // namespace lumo

/*
 * Turns the core observer's callbacks into journal entries for the writes the poll cycle sends.
 * writeGoingOut records a pending line and keeps the write in inFlight_; later callbacks (echo,
 * refusal, read-back, timeout, port closing, an unsent frame) close it through finish, which
 * writes the outcome line under the same id. Only one write is in flight at a time, and a new one
 * ends the previous as not confirmed. known_ keeps the last value read per register on this
 * connection, which supplies the next write's before value. polled_ decides whether an echo is
 * enough or a read-back must follow. frameSent leaves two flags that the next slotTurn consumes.
 */
#include "record/JournalListener.h"

#include "platform/Access.h"
#include "poll/PollState.h"
#include "protocol/Registers.h"
#include "session/Exchange.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <QTimeZone>
#include <QUuid>

namespace lumo {

namespace {

QDateTime Now()
{
    // Pinning the current local offset gives a time that is written with its offset, such as
    // +03:00, not as a bare local time.
    const QDateTime t = QDateTime::currentDateTime();
    return t.toOffsetFromUtc(t.offsetFromUtc());
}

QString UserName()
{
    // The platform's login name comes first, then $USER, then the numeric user id when USER is
    // empty.
    if (const std::optional<QString> login = platform::LoginName())
        return *login;
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? platform::UserNumber() : user;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // Setting bit 0x20 folds 'A'..'F' onto 'a'..'f', so 'B' (0x42) becomes 'b' and gives 11. Any
    // other character gives -1.
    const char lower = char(c | 0x20);
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// A field of a frame's hex text, from `at`, `digits` long; -1 when it is not hex. Every frame
// passes here: nothing is allocated.
int Hex(const QByteArray& text, int at, int digits)
{
    // Too short for the field counts as not hex. For example, Hex(":0106", 3, 2) reads the
    // characters '0' and '6' and returns 6.
    if (text.size() < at + digits)
        return -1;
    int v = 0;
    for (int i = at; i < at + digits; ++i) {
        const int d = HexDigit(text.at(i));
        if (d < 0)
            return -1;
        v = v * 16 + d;
    }
    return v;
}

// A reply, as the reply handler decoded it, that echoes the write of `value` to `reg`.
bool IsEchoOf(const protocol::DecodedReply& reply, uint16_t reg, uint16_t value)
{
    // A single-register write (function 6) is answered by an echo of the same register and value,
    // so a match on both means the device took this write.
    return reply.function == 0x06 && reply.length >= 12 && reply.reg == reg &&
           reply.value == value;
}

} // namespace

JournalListener::JournalListener(Writer write, Failed failed)
    : write_(std::move(write)), failed_(std::move(failed))
{
}

JournalListener::~JournalListener()
{
    // finish does nothing without a write in flight. With one, it still writes the not-confirmed
    // line through write_, so the pending line gets an outcome.
    if (inFlight_)
        finish(JournalOutcome::NotConfirmed,
               QStringLiteral("программа завершена до подтверждения"));
}

QString JournalListener::What(uint16_t reg)
{
    switch (reg) {
    case reg::Point4mA:
        return QStringLiteral("4 мА");
    case reg::Point20mA:
        return QStringLiteral("20 мА");
    case reg::PointPosition:
        return QStringLiteral("Позиция запятой");
    case reg::InputMode:
        return QStringLiteral("Режим входа");
    case reg::Reset:
        return QStringLiteral("Сброс настроек");
    default:
        // An unnamed register shows as four zero-padded lowercase hex digits: 0x2A gives "регистр
        // 002a".
        return QStringLiteral("регистр 0x%1").arg(reg, 4, 16, QLatin1Char('0'));
    }
}

QString JournalListener::valueText(uint16_t reg, uint16_t value) const
{
    switch (reg) {
    case reg::Point4mA:
    case reg::Point20mA:
        // Tenths, signed.
        return QString::number(int16_t(value) / 10.0);
    case reg::InputMode:
        // The value indexes the mode names read at connect. Outside that list it falls back to the
        // bare number.
        return value < modes_.size() ? modes_.at(value) : QString::number(value);
    case reg::Reset:
        return QStringLiteral("заводские настройки");
    default:
        return QString::number(value);
    }
}

JournalEntry JournalListener::newEntry(uint16_t reg, uint16_t value, int address,
                                       const QString& port) const
{
    // time is left unset here because record() stamps it for each line, and outcome keeps its
    // Pending default.
    JournalEntry e;
    e.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    e.sent = Now();
    e.zone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    e.user = UserName();
    e.host = QSysInfo::machineHostName();
    e.program = QCoreApplication::applicationName();
    e.version = QStringLiteral(LUMO_VERSION);
    e.pid = QCoreApplication::applicationPid();
    e.port = port;
    e.address = address;
    e.what = What(reg);
    e.reg = reg;
    // The before value comes only from a read on this connection. A reset has none, since it
    // changes every setting at once.
    if (known_.contains(reg) && reg != reg::Reset) {
        e.before = known_.value(reg);
        e.beforeText = valueText(reg, *e.before);
    }
    e.asked = value;
    e.askedText = valueText(reg, value);
    return e;
}

void JournalListener::record(JournalEntry& e)
{
    // Each line gets its own time, so the pending and outcome lines of one write differ here but
    // share sent.
    e.time = Now();
    const QString error = write_(e);
    // The pending and outcome lines of one write share an id, so a write whose lines both fail is
    // reported once. Only the latest failed id is held.
    if (error.isEmpty() || e.id == lastFailedId_)
        return;
    lastFailedId_ = e.id;
    if (failed_)
        failed_(QStringLiteral("изменение «%1» (%2) не занесено в журнал изменений: %3")
                    .arg(e.what, e.askedText, error));
}

void JournalListener::finish(JournalOutcome outcome, const QString& detail)
{
    // Without a write in flight there is nothing to close, so later ends of an already closed
    // write add no second outcome line.
    if (!inFlight_)
        return;
    JournalEntry e = inFlight_->entry;
    // The write is cleared before its line is written, so it counts as closed even when the line
    // fails to reach the file.
    inFlight_.reset();
    e.outcome = outcome;
    e.detail = detail;
    record(e);
}

void JournalListener::echoed()
{
    // inFlight_ must be set before this is called. Both callers check it, or check that the reply
    // matches its register and value.
    InFlight& w = *inFlight_;
    if (w.echoed)
        return;
    w.echoed = true;
    const uint16_t reg = w.entry.reg;
    // For a register the cycle reads, the echo alone does not confirm: slotAnswered compares the
    // next read of it with the asked value.
    if (polled_.contains(reg)) {
        w.awaitingReadBack = true;
        return;
    }
    if (reg == reg::Reset)
        known_.clear(); // every setting is the factory's now, as the next reads will tell
    else
        known_.insert(reg, w.entry.asked);
    finish(JournalOutcome::Confirmed, {});
}

void JournalListener::forgetDevice()
{
    known_.clear();
    // Values and mode names belong to one device on one connection, and a new or closed port
    // starts without them.
    modes_.clear();
}

void JournalListener::frameSent(const QByteArray& frame, bool written)
{
    // The function field sits at characters 3–4 of ":AAFF…", after the colon and the address; 06
    // marks a write frame. The flags are consumed by the next slotTurn.
    lastFrameWrite_ = Hex(frame, 3, 2) == 0x06;
    lastFrameWritten_ = written;
}

void JournalListener::frameReceived(const ReceivedFrame& f)
{
    // Once the echo is in, only the read-back in slotAnswered can settle the write.
    if (!inFlight_ || inFlight_->echoed)
        return;
    const JournalEntry& e = inFlight_->entry;
    // 0x86 is function 6 with the exception bit set. The code is taken as the two characters after
    // the address and function of the frame text.
    if (f.fit == ReplyFit::Refused && f.reply.function == 0x86) {
        finish(JournalOutcome::Refused,
               QStringLiteral("исключение %1").arg(f.text.mid(4, 2).constData()));
        return;
    }
    // The echo also when the core no longer takes it for one (it came after its wait, or its
    // write was replaced meanwhile): the device has taken the value all the same.
    const bool reply = f.verdict == ReplyVerdict::Accepted || f.verdict == ReplyVerdict::NotAnswer;
    // A frame that belongs to an exchange is never taken as the echo of the poll cycle's write.
    if (reply && !f.exchange && IsEchoOf(f.reply, e.reg, e.asked))
        echoed();
}

// The pending entry is in the journal, synced, before the frame is: a program killed at any
// moment after the write went out leaves it.
void JournalListener::writeGoingOut(uint32_t slot, const PollSlot& s)
{
    // Only one write is tracked. One still open when the next goes out ends as not confirmed
    // first, so its line is not lost.
    if (inFlight_)
        finish(JournalOutcome::NotConfirmed, QStringLiteral("нет ответа до следующей записи"));
    JournalEntry e = newEntry(s.WriteRegister, s.WriteValue, s.DeviceAddress, port_);
    e.device = QLatin1String(ExpectedKind);
    // The pending line is written, and synced by the writer, before inFlight_ takes the entry.
    record(e);
    inFlight_ = InFlight{e, slot};
}

void JournalListener::slotTurn(uint32_t slot, SlotRequest request, const PollSlot& s)
{
    // The flags describe only the frame sent for this turn. They are cleared here, so a stale
    // write frame cannot mark a later turn as sent.
    const bool sent = lastFrameWrite_ && lastFrameWritten_;
    lastFrameWrite_ = lastFrameWritten_ = false;
    if (request == SlotRequest::Read) {
        // Read turns are how polled_ learns which registers the cycle reads back, and that choice
        // decides in echoed().
        polled_.insert(s.ReadRegister);
        return;
    }
    // Only the in-flight write's own slot is affected: a write turn whose frame the port did not
    // take ends it as not sent.
    if (request == SlotRequest::Write && !sent && inFlight_ && inFlight_->slot == slot)
        finish(JournalOutcome::NotSent, QStringLiteral("порт не принял запрос"));
}

void JournalListener::slotTimedOut(uint32_t slot, const PollSlot& s, bool)
{
    if (!inFlight_)
        return;
    // There are two ways to time out. Either the write's slot had no echo, or, after the echo, the
    // read slot of that same register timed out.
    if (!inFlight_->echoed && slot == inFlight_->slot)
        finish(JournalOutcome::NotConfirmed, QStringLiteral("нет эха"));
    else if (inFlight_->awaitingReadBack && s.ReadRegister == inFlight_->entry.reg)
        finish(JournalOutcome::NotConfirmed, QStringLiteral("эхо получено, значение не прочитано"));
}

void JournalListener::slotAnswered(uint32_t slot, const PollSlot& s, bool echo)
{
    if (echo) {
        if (inFlight_ && slot == inFlight_->slot)
            echoed();
        return;
    }
    if (s.ReadCount == 0)
        return;
    // Only the first value's low 16 bits are stored. Each read answer updates known_, even with no
    // write in flight, so the next write's before is current.
    const auto value = uint16_t(s.SlotValues[0] & 0xFFFF);
    known_.insert(s.ReadRegister, value);
    if (!inFlight_ || !inFlight_->awaitingReadBack || s.ReadRegister != inFlight_->entry.reg)
        return;
    JournalEntry& e = inFlight_->entry;
    e.readBack = value;
    e.readBackText = valueText(e.reg, value);
    // A read-back equal to the asked value confirms the write. Any other value closes it as not
    // confirmed and names what the device holds.
    if (value == e.asked)
        finish(JournalOutcome::Confirmed, {});
    else
        finish(JournalOutcome::NotConfirmed,
               QStringLiteral("эхо получено, но прибор хранит %1").arg(e.readBackText));
}

void JournalListener::inputModesRead(const QStringList& names, int index)
{
    modes_ = names;
    // A negative index means the current mode was not read, so known_ keeps what it had.
    if (index >= 0)
        known_.insert(reg::InputMode, uint16_t(index));
}

void JournalListener::queuedWriteDropped(uint16_t reg, uint16_t value, const QString& forPort,
                                         const QString& port)
{
    // A dropped write never went out, so there is no pending line and no in-flight state, only one
    // not-sent line. Address 0 and forPort stand because the write was never addressed on the open
    // port.
    JournalEntry e = newEntry(reg, value, 0, forPort);
    // known_ describes the device on the open port, not the one the command was meant for, so no
    // before value is given.
    e.before.reset();
    e.beforeText.clear();
    e.outcome = JournalOutcome::NotSent;
    e.detail = QStringLiteral("команда дана для порта %1, а подключён порт %2").arg(forPort, port);
    record(e);
}

void JournalListener::portEvent(PortEvent event, const QString& port, qint32)
{
    if (event == PortEvent::Opened) {
        port_ = port;
        forgetDevice();
        return;
    }
    // Baud-rate events neither end a write nor change the device.
    if (event != PortEvent::Closed && event != PortEvent::Lost)
        return;
    if (inFlight_) {
        const QString where = event == PortEvent::Lost ? QStringLiteral("связь потеряна")
                                                       : QStringLiteral("порт закрыт");
        // The detail tells how far the write got: before the echo, or after the echo but before
        // the read-back.
        finish(JournalOutcome::NotConfirmed,
               inFlight_->echoed ? QStringLiteral("эхо получено; %1 до обратного чтения").arg(where)
                                 : QStringLiteral("%1 до эха").arg(where));
    }
    forgetDevice();
}

} // namespace lumo

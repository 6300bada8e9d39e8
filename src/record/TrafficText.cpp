/*
 * Turns the core's observer callbacks into TrafficEvent values (TrafficTap), stamps each with the
 * time and hands it to a callback. It also renders an event as one line of text: time, a direction
 * mark, the frame as printable text and what it means. Frames are Modbus ASCII, read at fixed
 * character offsets. TrafficTap keeps the register of the last read request sent, so the values of
 * an accepted reply can be labelled by register.
 */
#include "record/TrafficText.h"

#include "poll/PollState.h"
#include "protocol/ModbusAscii.h"
#include "protocol/Registers.h"
#include "transport/NetPortName.h"

#include <QDateTime>

namespace lumo {

namespace {

using Kind = TrafficEvent::Kind;

// Registers from reg::ModeNames up to this bound, exclusive, are named as mode names.
constexpr uint16_t ModeNamesEnd = 0x0300;

// Upper-case digits, zero-padded: HexDigits(0x135, 4) is "0135".
QString HexDigits(unsigned value, int digits)
{
    return QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

// For example, Hex(6, 2) is "0x06".
QString Hex(unsigned value, int digits) { return QStringLiteral("0x") + HexDigits(value, digits); }

QString RegisterText(uint16_t reg)
{
    const QString name = RegisterName(reg);
    // An unnamed register shows as hex only, such as "0x0135". A named one gets its name in
    // brackets after the hex.
    return name.isEmpty() ? Hex(reg, 4) : Hex(reg, 4) + QStringLiteral(" (") + name + u')';
}

// The registers that hold a signed number. A negative one is shown as the device sends it and as
// the number it stands for: "65416 (-120)".
QString ValueText(uint16_t reg, uint16_t value)
{
    const bool isSigned = reg == reg::InputReading || reg == reg::Point4mA || reg == reg::Point20mA;
    // Values below 0x8000 read the same signed or unsigned, so they are shown once.
    if (!isSigned || value < 0x8000)
        return QString::number(value);
    return QStringLiteral("%1 (%2)").arg(value).arg(static_cast<int16_t>(value));
}

QString ReadText(uint16_t reg, unsigned count)
{
    // The count is the second word of a read request and is shown as given.
    return QStringLiteral("чтение %1 ×%2").arg(RegisterText(reg)).arg(count);
}

QString WriteText(uint16_t reg, uint16_t value)
{
    return QStringLiteral("запись %1 = %2").arg(RegisterText(reg), ValueText(reg, value));
}

// A request frame, ":" address function register count-or-value LRC CR LF.
QString RequestMeaning(const QByteArray& frame)
{
    // The minimum is 13 characters: the colon, then 2 for the address, 2 for the function, 4 for
    // the register and 4 for the count or value.
    if (frame.size() < 13 || frame.at(0) != ':')
        return QStringLiteral("запрос");
    const char* p = frame.constData();
    const int function = protocol::HexByteValue(p + 3) & 0xFF;
    const uint16_t reg = protocol::HexWordValue(p + 5);
    const uint16_t word = protocol::HexWordValue(p + 9);
    // Function 3 is a read, whose second word is the count, masked to its low byte.
    if (function == 3)
        return ReadText(reg, word & 0xFF);
    if (function == 6)
        return WriteText(reg, word);
    return QStringLiteral("запрос, функция %1").arg(Hex(function, 2));
}

// A frame the decoder took: the values of a read reply, or the write an echo repeats.
QString ReplyMeaning(const TrafficEvent& e)
{
    const protocol::DecodedReply& reply = e.reply;
    // Function 5 and above is shown as an echoed write with its register and value.
    if (reply.function >= 5)
        return QStringLiteral("эхо записи %1 = %2")
            .arg(RegisterText(reply.reg), ValueText(reply.reg, reply.value));
    QStringList values;
    for (int i = 0; i < reply.valueCount; ++i) {
        const auto value = uint16_t(reply.values[i]);
        // A value is labelled by register, e.reg + i, only when the reply answers a read, so
        // signed registers of that read show both forms.
        values << (e.answersRead ? ValueText(uint16_t(e.reg + i), value) : QString::number(value));
    }
    return values.isEmpty() ? QStringLiteral("ответ без значений")
                            : QStringLiteral("ответ: ") + values.join(QStringLiteral(", "));
}

QString RefusedFunction(const protocol::DecodedReply& reply)
{
    QString why = QStringLiteral("отброшен: функция ") + Hex(reply.function, 2);
    // The exception code is added only when the reply is an exception.
    if (reply.exception())
        why += QStringLiteral(" (исключение ") + HexDigits(reply.exceptionCode, 2) + u')';
    return why;
}

QString NotAnswerMeaning(const TrafficEvent& e)
{
    const QString head = QStringLiteral("отброшен: не ответ на запрос, ");
    // e.got and e.expected hold the field that did not match, shown as hex for the function and
    // register and as decimal otherwise.
    switch (e.fit) {
    case ReplyFit::Function:
        return head + QStringLiteral("функция %1, а запрос %2")
                          .arg(Hex(unsigned(e.got), 2), Hex(unsigned(e.expected), 2));
    case ReplyFit::ByteCount:
        return head + QStringLiteral("байт данных %1, а запрос ждёт %2").arg(e.got).arg(e.expected);
    case ReplyFit::Register:
        return head + QStringLiteral("регистр %1, а запрос %2")
                          .arg(Hex(unsigned(e.got), 4), Hex(unsigned(e.expected), 4));
    case ReplyFit::Value:
        return head + QStringLiteral("значение %1, а запрос %2").arg(e.got).arg(e.expected);
    case ReplyFit::Address:
        return head + QStringLiteral("адрес %1, а запрос %2").arg(e.got).arg(e.expected);
    default:
        return head + QStringLiteral("запрос уже не ждёт ответа");
    }
}

QString ReceivedMeaning(const TrafficEvent& e)
{
    switch (e.verdict) {
    case ReplyVerdict::Accepted:
        return ReplyMeaning(e);
    case ReplyVerdict::Address0:
        return QStringLiteral("отброшен: адрес 0, ожидание ответа продолжается");
    case ReplyVerdict::Lrc:
        return QStringLiteral("отброшен: LRC");
    case ReplyVerdict::Length:
        return QStringLiteral("отброшен: длина");
    case ReplyVerdict::Function:
        return RefusedFunction(e.reply);
    case ReplyVerdict::NotAnswer:
        return NotAnswerMeaning(e);
    }
    // Reached only for a verdict outside the listed ones, which gives an empty meaning.
    return {};
}

QString SlotTimeoutMeaning(const TrafficEvent& e)
{
    // For a dropped write, e.value is the write's value. Otherwise it is the read count (see
    // slotTimedOut).
    if (e.writeDropped)
        return QStringLiteral("тайм-аут: слот %1, %2 отменена")
            .arg(e.slot)
            .arg(WriteText(e.reg, e.value));
    return QStringLiteral("тайм-аут: слот %1, %2").arg(e.slot).arg(ReadText(e.reg, e.value));
}

} // namespace

QString TrafficTime(qint64 msecsSinceEpoch)
{
    // Local time of day to the millisecond, without the date.
    return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch).toString(QStringLiteral("HH:mm:ss.zzz"));
}

QString TrafficFrameText(const QByteArray& frame, bool withColon)
{
    QByteArray body = frame;
    // The line end is stripped, and any other control or non-ASCII byte shows as \x and two hex
    // digits: 0x0A becomes "\x0A".
    if (body.endsWith("\r\n"))
        body.chop(2);
    else if (body.endsWith('\r'))
        body.chop(1);
    QString text;
    text.reserve(body.size() + 1);
    // Received frame text has no colon, while sent frames include it, so only received frames ask
    // for one.
    if (withColon)
        text += QLatin1Char(':');
    for (char ch : body) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x20 && b < 0x7F)
            text += QLatin1Char(ch);
        else
            text += QStringLiteral("\\x") + HexDigits(b, 2);
    }
    return text;
}

QString RegisterName(uint16_t reg)
{
    switch (reg) {
    case reg::InputReading:
        return QStringLiteral("на входе");
    case reg::PointPosition:
        return QStringLiteral("позиция запятой");
    case reg::InputMode:
        return QStringLiteral("режим входа");
    case reg::Point20mA:
        return QStringLiteral("точка 20 мА");
    case reg::Point4mA:
        return QStringLiteral("точка 4 мА");
    case reg::DacCode:
        return QStringLiteral("ток выхода");
    case reg::Identification:
        return QStringLiteral("идентификация");
    case reg::Reset:
        return QStringLiteral("сброс настроек");
    default:
        break;
    }
    if (reg >= reg::ModeNames && reg < ModeNamesEnd)
        return QStringLiteral("имена режимов");
    // An empty name makes RegisterText show the hex alone.
    return {};
}

QString TrafficMeaning(const TrafficEvent& e)
{
    switch (e.kind) {
    case Kind::Sent:
        return RequestMeaning(e.frame);
    case Kind::SendFailed:
        // A frame the port did not take is still described, followed by the port error.
        return RequestMeaning(e.frame) + QStringLiteral(" — не записан: ошибка порта");
    case Kind::Received:
        return ReceivedMeaning(e);
    case Kind::SlotTimeout:
        return SlotTimeoutMeaning(e);
    case Kind::WriteAwaited:
        return QStringLiteral("слот %1: %2 ещё ждёт эха, запрос не послан")
            .arg(e.slot)
            .arg(WriteText(e.reg, e.value));
    case Kind::ExchangeTimeout:
        return QStringLiteral("тайм-аут обмена: нет ответа");
    case Kind::PollWaitCut:
        return QStringLiteral("ожидание ответа на опрос прервано обменом");
    case Kind::PortOpened:
        // Nothing sets the speed of a raw network port: the number would be the program's wish.
        if (SpeedIsServers(e.port))
            return QStringLiteral("порт %1 открыт").arg(e.port);
        return QStringLiteral("порт %1 открыт, %2 бод").arg(e.port).arg(e.baudRate);
    case Kind::PortClosed:
        return QStringLiteral("порт %1 закрыт").arg(e.port);
    case Kind::PortLost:
        return QStringLiteral("связь с портом %1 потеряна, порт закрыт").arg(e.port);
    case Kind::BaudChanged:
        if (SpeedIsServers(e.port))
            return QStringLiteral("порт %1: скорость %2 бод не задаётся, действует скорость "
                                  "сервера")
                .arg(e.port)
                .arg(e.baudRate);
        return QStringLiteral("скорость порта %1: %2 бод").arg(e.port).arg(e.baudRate);
    case Kind::BaudNotSet:
        return QStringLiteral("порт %1: скорость не задаётся (TCP без RFC 2217), действует "
                              "скорость сервера")
            .arg(e.port);
    case Kind::BaudUnconfirmed:
        return QStringLiteral("порт %1: сервер не подтвердил скорость %2 бод")
            .arg(e.port)
            .arg(e.baudRate);
    case Kind::WriteForOtherPort:
        return QStringLiteral("%1 отменена: команда дана для порта %2, а подключён порт %3")
            .arg(WriteText(e.reg, e.value), e.forPort, e.port);
    }
    return {};
}

QString TrafficLine(const TrafficEvent& e)
{
    QString direction = QStringLiteral("·");
    QString frame;
    // Only frame events get a frame column: → for sent or failed, ← for received, · for everything
    // else.
    if (e.kind == Kind::Sent || e.kind == Kind::SendFailed) {
        direction = QStringLiteral("→");
        frame = TrafficFrameText(e.frame, false);
    } else if (e.kind == Kind::Received) {
        direction = QStringLiteral("←");
        frame = TrafficFrameText(e.frame, true);
    }
    QString line =
        TrafficTime(e.msecsSinceEpoch) + QStringLiteral("  ") + direction + QStringLiteral("  ");
    if (!frame.isEmpty())
        line += frame + QStringLiteral("  ");
    return line + TrafficMeaning(e);
}

TrafficTap::TrafficTap(std::function<void(TrafficEvent&&)> onEvent) : onEvent_(std::move(onEvent))
{
}

void TrafficTap::emitEvent(TrafficEvent&& e)
{
    // The event is stamped when it is emitted, not when the frame crossed the line.
    e.msecsSinceEpoch = QDateTime::currentMSecsSinceEpoch();
    onEvent_(std::move(e));
}

void TrafficTap::frameSent(const QByteArray& frame, bool written)
{
    // The read an accepted reply answers: the last request sent.
    lastRead_.reset();
    // Characters 3–4 hold the function; "03" is a read, and its register is the four hex digits
    // from character 5. A failed send leaves no read to answer.
    if (written && frame.size() >= 13 && frame.mid(3, 2) == "03")
        lastRead_ = protocol::HexWordValue(frame.constData() + 5);
    TrafficEvent e;
    e.kind = written ? Kind::Sent : Kind::SendFailed;
    e.frame = frame;
    emitEvent(std::move(e));
}

void TrafficTap::frameReceived(const ReceivedFrame& frame)
{
    TrafficEvent e;
    e.kind = Kind::Received;
    e.verdict = frame.verdict;
    e.exchange = frame.exchange;
    e.fit = frame.fit;
    e.got = frame.got;
    e.expected = frame.expected;
    e.reply = frame.reply;
    // Only an accepted reply that follows a read request can be labelled with that read's
    // registers.
    if (frame.verdict == ReplyVerdict::Accepted && lastRead_) {
        e.answersRead = true;
        e.reg = *lastRead_;
    }
    e.frame = frame.text;
    emitEvent(std::move(e));
}

void TrafficTap::slotTurn(uint32_t slot, SlotRequest request, const PollSlot& s)
{
    // Only the turn that finds a write still awaiting its echo is shown. Ordinary read and write
    // turns already show through their frames.
    if (request != SlotRequest::WriteAwaited)
        return;
    TrafficEvent e;
    e.kind = Kind::WriteAwaited;
    e.slot = slot;
    e.reg = s.WriteRegister;
    e.value = s.WriteValue;
    emitEvent(std::move(e));
}

void TrafficTap::slotTimedOut(uint32_t slot, const PollSlot& s, bool writeDropped)
{
    TrafficEvent e;
    e.kind = Kind::SlotTimeout;
    e.slot = slot;
    e.writeDropped = writeDropped;
    e.reg = writeDropped ? s.WriteRegister : s.ReadRegister;
    // The value field does double duty: the write's value for a dropped write, or the read count
    // masked to its low byte.
    e.value = writeDropped ? s.WriteValue : (s.ReadCount & 0xFF);
    emitEvent(std::move(e));
}

void TrafficTap::exchangeTimedOut(bool replyWait)
{
    TrafficEvent e;
    // replyWait false means a poll's wait for its reply was cut short by an exchange, not that the
    // exchange timed out.
    e.kind = replyWait ? Kind::ExchangeTimeout : Kind::PollWaitCut;
    emitEvent(std::move(e));
}

void TrafficTap::portEvent(PortEvent event, const QString& port, qint32 baudRate)
{
    TrafficEvent e;
    switch (event) {
    case PortEvent::Opened:
        e.kind = Kind::PortOpened;
        break;
    case PortEvent::Closed:
        e.kind = Kind::PortClosed;
        break;
    case PortEvent::Lost:
        e.kind = Kind::PortLost;
        break;
    case PortEvent::BaudChanged:
        e.kind = Kind::BaudChanged;
        break;
    case PortEvent::BaudNotSet:
        e.kind = Kind::BaudNotSet;
        break;
    case PortEvent::BaudUnconfirmed:
        e.kind = Kind::BaudUnconfirmed;
        break;
    }
    e.port = port;
    // The rate is passed on for every port event, and the text uses it only for opened and baud
    // events.
    e.baudRate = baudRate;
    emitEvent(std::move(e));
}

void TrafficTap::queuedWriteDropped(uint16_t reg, uint16_t value, const QString& forPort,
                                    const QString& port)
{
    TrafficEvent e;
    // A write queued for another port is shown with both port names.
    e.kind = Kind::WriteForOtherPort;
    e.reg = reg;
    e.value = value;
    e.forPort = forPort;
    e.port = port;
    emitEvent(std::move(e));
}

} // namespace lumo

#include "poll/ReplyHandler.h"

#include "common/EventPump.h"
#include "poll/Context.h"
#include "poll/Observer.h"
#include "poll/PollCycle.h"
#include "poll/PollState.h"
#include "poll/View.h"
#include "protocol/ModbusAscii.h"

#include <QLocale>

namespace lumo {

namespace {

constexpr int MaxDecimalPlaces = 32;

void StoreValues(PollSlot& s, const protocol::DecodedReply& r)
{
    const int count = qMin<int>(s.ReadCount, ValuesPerSlot);
    for (int i = 0; i < count; ++i) {
        if (!s.PairValues) {
            s.SlotValues[i] = r.values[i];
        } else if (i % 2 == 0) {
            const uint32_t high = i + 1 < ValuesPerSlot ? r.values[i + 1] : 0;
            s.SlotValues[i] = static_cast<int32_t>(r.values[i] + 65536u * high);
        } else {
            s.SlotValues[i] = 0;
        }
    }
}

QString PointText(int32_t v) { return QString::number(static_cast<int16_t>(v & 0xFFFF) / 10); }

void ShowReply(Context& c, uint32_t slot, int32_t v)
{
    PollState& st = c.st;
    View& view = c.view;
    switch (slot) {
    case 0: {
        // Both readings use the system's decimal separator, side by side.
        QString text = InsertDecimalPoint(QString::number(static_cast<int16_t>(v & 0xFFFF)),
                                          DecimalPlacesShown(view));
        text.replace(QLatin1Char(','), QLocale().decimalPoint().at(0));
        view.setText(Control::ADC_Text, text);
        break;
    }
    case 1:
        view.setText(Control::ResultText, FormatOutputCurrent(v, QLocale().decimalPoint().at(0)));
        break;
    case 2:
        if (!st.DACminEditing) {
            view.setText(Control::DACminEdit, PointText(v));
            st.DACminEditing = false;
        }
        break;
    case 3:
        if (!st.DACmaxEditing) {
            view.setText(Control::DACmaxEdit, PointText(v));
            st.DACmaxEditing = false;
        }
        break;
    case 4:
        st.PointPosUpdating = true;
        view.setText(Control::PointPosEdit, QString::number(v & 0xFFFF));
        st.PointPosUpdating = false;
        break;
    default:
        break;
    }
}

ReplyVerdict Refused(protocol::ReplyCheck check)
{
    switch (check) {
    case protocol::ReplyCheck::Lrc:
        return ReplyVerdict::Lrc;
    case protocol::ReplyCheck::Function:
        return ReplyVerdict::Function;
    default:
        return ReplyVerdict::Length;
    }
}

// What the handling did with one frame, for the observer.
struct Outcome {
    ReplyVerdict verdict;
    bool echo = false;
    ReplyFit fit = ReplyFit::Fits;
};

// A frame that is no reply to the request on the line: dropped, and the line is no longer known
// to be free of stale replies.
Outcome NotAnswer(PollState& st, ReplyFit fit)
{
    st.Line.strayFrame(MonotonicNowMs());
    return {ReplyVerdict::NotAnswer, false, fit};
}

// What a connect's or a search's reads get of their answers: the device's address, and the first
// value (two joined into one when the slot pairs them). Nothing is shown: these are no poll
// answers.
void HandOver(PollState& st, PollSlot& s, const protocol::DecodedReply& reply)
{
    st.Slots[0].DeviceAddress = reply.address;
    s.SlotValues[0] = s.PairValues ? int32_t(reply.values[0] + 65536u * reply.values[1])
                                   : int32_t(reply.values[0]);
}

// A frame judged, stored and shown: everything but the final purge and event processing.
Outcome HandleFrame(Context& c, const protocol::DecodedReply& reply, protocol::ReplyCheck check)
{
    PollState& st = c.st;
    if (check != protocol::ReplyCheck::Ok && check != protocol::ReplyCheck::Function)
        return {Refused(check)};
    // Only a frame that fits the request on the line, while it is on the line, answers it.
    const ReplyFit fit = st.AwaitingReply ? st.Line.judge(reply) : ReplyFit::NoRequest;
    if (fit == ReplyFit::Refused) {
        // The device refused this very request: nothing more is on its way for it, and the
        // request counts as unanswered.
        st.Line.refused();
        return {ReplyVerdict::Function, false, ReplyFit::Refused};
    }
    if (fit != ReplyFit::Fits)
        return NotAnswer(st, fit);
    if (check != protocol::ReplyCheck::Ok)
        return {ReplyVerdict::Function};
    const uint32_t slot = st.CurrentSlot;
    PollSlot& s = st.slot(slot);
    s.SlotAnswered = 1;
    if (reply.address == 0)
        return {ReplyVerdict::Address0};
    st.Line.answered();
    st.AwaitingReply = false;

    if (st.ExchangeActive) {
        HandOver(st, s, reply);
        return {ReplyVerdict::Accepted};
    }
    // The echo of the write on the line confirms it; it is no reading of the slot's register, so
    // the slot keeps the values of its last read and the window what it showed. What went out is
    // the line's to say: a command given while its echo was on its way has queued a new write,
    // which stays queued for the slot's next turn.
    if (st.Line.request().function == protocol::WriteSingleRegister) {
        if (s.WriteSent)
            ClearWriteRequest(st, slot);
        return {ReplyVerdict::Accepted, true};
    }
    StoreValues(s, reply);
    ShowReply(c, slot, s.SlotValues[0]);
    return {ReplyVerdict::Accepted, false};
}

void Tell(Observer& o, const Context& c, const QByteArray& text,
          const protocol::DecodedReply& reply, const Outcome& out, uint32_t slot, bool exchange)
{
    const PollSlot& s = c.st.Slots[slot % MaxSlots];
    ReceivedFrame frame{text, reply, out.verdict, slot, exchange, out.echo, s.SlotValues[0]};
    frame.fit = out.fit;
    if (out.verdict == ReplyVerdict::NotAnswer) {
        frame.got = MismatchedField(out.fit, reply);
        frame.expected = ExpectedField(out.fit, c.st.Line.request());
    }
    o.frameReceived(frame);
    if (out.verdict == ReplyVerdict::Accepted && !exchange)
        o.slotAnswered(slot, s, out.echo);
}

} // namespace

void ComDataPacket1Packet(Context& c, const QByteArray& text)
{
    const uint32_t slot = c.st.CurrentSlot;
    const bool exchange = c.st.ExchangeActive;
    // The one decode of the frame: its checks, the check against the request, the handling and
    // what the observer is told all use it.
    protocol::DecodedReply reply;
    const protocol::ReplyCheck check = protocol::CheckReply(text, reply);
    const Outcome out = HandleFrame(c, reply, check);
    if (c.observer)
        Tell(*c.observer, c, text, reply, out, slot, exchange);
    PurgeIfConnected(c.ComPort1);
    c.events.processEvents();
}

int DecimalPlacesShown(const View& view)
{
    bool ok = false;
    const int places = view.text(Control::PointPosEdit).trimmed().toInt(&ok);
    return ok && places > 0 ? places : 0;
}

QString InsertDecimalPoint(const QString& text, int places)
{
    // Blanks and control characters go from both ends.
    int from = 0;
    int to = text.size();
    while (from < to && text.at(from).unicode() <= ' ')
        ++from;
    while (to > from && text.at(to - 1).unicode() <= ' ')
        --to;
    QString digits = text.mid(from, to - from);
    if (places <= 0)
        return digits;
    // A typed position can be any number; no reading has more places than this.
    places = qMin(places, MaxDecimalPlaces);
    // The sign stays in front of the padded digits: -5 with two places reads -0,05.
    QString sign;
    if (digits.startsWith(QLatin1Char('-'))) {
        sign = QStringLiteral("-");
        digits.remove(0, 1);
    }
    if (places >= digits.size())
        digits.prepend(QString(places - digits.size() + 1, QLatin1Char('0')));
    digits.insert(digits.size() - places, QLatin1Char(','));
    return sign + digits;
}

namespace {

// n / 4096 in decimals, as QString::number(n / 4096.0, 'g', 15) writes it before the current is cut
// at four decimals, made from whole numbers: n / 4096 is n * 5^12 / 10^12 exactly, so its
// decimals are the last twelve digits of that product, trailing zeros dropped. The library rounds
// at the 15th significant digit, which is the 9th decimal or further for any current a 32-bit
// code gives (below 524292 mA); no 4096th has a run of nines long enough there for that rounding
// to reach the fourth decimal, and every 4096th but zero has a digit other than zero among the
// first four, so the cut text is the same (the unit test compares every 4096th at every count of
// whole digits). The library's bignum path costs some ten thousand instructions a call, and this
// runs for every output reading.
QString DecimalText(int64_t n)
{
    constexpr uint64_t Scale = 1000000000000ULL; // 10^12
    const bool negative = n < 0;
    const uint64_t m = static_cast<uint64_t>(negative ? -n : n) * 244140625ULL; // < 2^60
    char text[40];
    char* end = text + sizeof text;
    char* p = end;
    uint64_t fraction = m % Scale;
    if (fraction != 0) {
        int places = 12;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --places;
        }
        while (places-- > 0) {
            *--p = char('0' + fraction % 10);
            fraction /= 10;
        }
        *--p = '.';
    }
    uint64_t whole = m / Scale;
    do {
        *--p = char('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    if (negative)
        *--p = '-';
    return QString::fromLatin1(p, end - p);
}

} // namespace

QString FormatOutputCurrent(int32_t v, QChar decimalSeparator)
{
    // 4 + v * 16 / 65536 mA is (16384 + v) / 4096 mA. General format: shortest text of up to 15
    // significant digits, no exponent in this range.
    QString text = DecimalText(int64_t{16384} + v);
    if (decimalSeparator != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), decimalSeparator);
    // At most four decimals, truncated, whatever the separator.
    const int separator = text.indexOf(decimalSeparator);
    if (separator >= 0)
        text.truncate(separator + 1 + 4);
    return text;
}

} // namespace lumo

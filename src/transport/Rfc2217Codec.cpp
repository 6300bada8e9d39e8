#include "transport/Rfc2217Codec.h"

#include "transport/TelnetCodec.h"

namespace lumo {

namespace {

// Telnet options the port speaks.
constexpr uint8_t OptBinary = 0;
constexpr uint8_t OptSuppressGoAhead = 3;
constexpr uint8_t OptComPort = Rfc2217Codec::ComPortOption;

// COM port control commands, as the client sends them; the server answers with 100 added.
constexpr uint8_t SetBaudRate = 1;
constexpr uint8_t SetDataSize = 2;
constexpr uint8_t SetParity = 3;
constexpr uint8_t SetStopSize = 4;
constexpr uint8_t SetControl = 5;
constexpr uint8_t NotifyLineState = 6;
constexpr uint8_t NotifyModemState = 7;
constexpr uint8_t PurgeData = 12;
constexpr uint8_t ServerOffset = 100;

constexpr uint8_t ControlNoFlowControl = 1;
constexpr uint8_t ControlDtrOff = 9;
constexpr uint8_t ControlRtsOff = 12;

constexpr uint8_t PurgeReceive = 1;
constexpr uint8_t PurgeTransmit = 2;
constexpr uint8_t PurgeBoth = 3;

bool Supported(uint8_t option)
{
    return option == OptBinary || option == OptSuppressGoAhead || option == OptComPort;
}

uint8_t ParityCode(Parity p)
{
    switch (p) {
    case Parity::Odd:
        return 2;
    case Parity::Even:
        return 3;
    case Parity::Mark:
        return 4;
    case Parity::Space:
        return 5;
    case Parity::None:
        break;
    }
    return 1;
}

QByteArray Command(uint8_t command, const QByteArray& value)
{
    return TelnetCodec::subnegotiation(OptComPort, char(command) + value);
}

QByteArray Command(uint8_t command, uint8_t value)
{
    return Command(command, QByteArray(1, char(value)));
}

QByteArray BigEndian32(quint32 v)
{
    QByteArray out(4, '\0');
    out[0] = char(v >> 24);
    out[1] = char(v >> 16);
    out[2] = char(v >> 8);
    out[3] = char(v);
    return out;
}

} // namespace

void Rfc2217Codec::reset()
{
    local_.fill(Opt::No);
    remote_.fill(Opt::No);
    confirmedBaud_ = 0;
    confirmations_ = 0;
    speedAsks_ = 0;
}

QByteArray Rfc2217Codec::offer()
{
    using C = TelnetCodec;
    local_[OptComPort] = Opt::WantYes;
    local_[OptBinary] = Opt::WantYes;
    remote_[OptBinary] = Opt::WantYes;
    local_[OptSuppressGoAhead] = Opt::WantYes;
    remote_[OptSuppressGoAhead] = Opt::WantYes;
    return C::command(C::WILL, OptComPort) + C::command(C::WILL, OptBinary) +
           C::command(C::DO, OptBinary) + C::command(C::WILL, OptSuppressGoAhead) +
           C::command(C::DO, OptSuppressGoAhead);
}

// DO and DONT ask about our side, WILL and WONT tell of the server's; the rule is the same for
// both. A request to enable answers one of ours, or is accepted for an option we speak and
// refused for any other; a request to disable is acknowledged only when it changes something,
// so that two sides never answer each other's answers.
QByteArray Rfc2217Codec::negotiate(uint8_t verb, uint8_t option)
{
    using C = TelnetCodec;
    if (verb < C::WILL || verb > C::DONT)
        return {};
    const bool ours = verb == C::DO || verb == C::DONT;
    const bool enable = verb == C::DO || verb == C::WILL;
    Opt& state = (ours ? local_ : remote_)[option];
    const uint8_t yes = ours ? C::WILL : C::DO;
    const uint8_t no = ours ? C::WONT : C::DONT;
    if (!enable) {
        const bool wasOn = state == Opt::Yes;
        state = Opt::No;
        return wasOn ? C::command(no, option) : QByteArray();
    }
    if (state == Opt::WantYes) {
        state = Opt::Yes;
        return {};
    }
    if (state == Opt::Yes)
        return {};
    if (!Supported(option))
        return C::command(no, option);
    state = Opt::Yes;
    return C::command(yes, option);
}

QByteArray Rfc2217Codec::askSpeed(qint32 baud)
{
    ++speedAsks_;
    return Command(SetBaudRate, BigEndian32(quint32(baud)));
}

QByteArray Rfc2217Codec::lineSettings(Parity parity)
{
    // DTR and RTS inactive. A server in front of a line without modem lines may refuse these;
    // that is no reason to refuse the port.
    return Command(SetDataSize, 8) + setParity(parity) + Command(SetStopSize, 1) +
           Command(SetControl, ControlNoFlowControl) + Command(SetControl, ControlDtrOff) +
           Command(SetControl, ControlRtsOff);
}

QByteArray Rfc2217Codec::setParity(Parity parity) { return Command(SetParity, ParityCode(parity)); }

QByteArray Rfc2217Codec::purge(bool input, bool output)
{
    return Command(PurgeData, input && output ? PurgeBoth : input ? PurgeReceive : PurgeTransmit);
}

Rfc2217Codec::Heard Rfc2217Codec::heard(uint8_t option, const QByteArray& payload)
{
    if (option != OptComPort || payload.isEmpty())
        return Heard::Nothing;
    const auto command = static_cast<uint8_t>(payload[0]);
    if (command == SetBaudRate + ServerOffset) {
        if (payload.size() < 5)
            return Heard::Nothing;
        const auto b = [&](int i) { return quint32(static_cast<uint8_t>(payload[i])); };
        confirmedBaud_ = qint32(b(1) << 24 | b(2) << 16 | b(3) << 8 | b(4));
        ++confirmations_;
        return Heard::Speed;
    }
    if (command == NotifyLineState + ServerOffset || command == NotifyModemState + ServerOffset)
        return Heard::LineState;
    if (command > ServerOffset + PurgeData || command <= ServerOffset)
        return Heard::Unknown;
    return Heard::Nothing;
}

bool Rfc2217Codec::speedRefused(qint32 asked) const
{
    return confirmations_ > 0 && confirmations_ >= speedAsks_ && confirmedBaud_ != 0 &&
           confirmedBaud_ != asked;
}

} // namespace lumo

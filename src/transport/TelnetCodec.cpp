/*
 * Splits the bytes of a Telnet connection into line data and commands with a small state machine
 * whose state lasts across feed() calls, so a command or subnegotiation cut between two reads
 * picks up where it stopped. Line data and subnegotiation parameters are copied a run at a time up
 * to the next IAC, and each byte after an IAC moves the state on. Finished negotiations and
 * subnegotiations go to the callbacks while feed() is still running. The static helpers build
 * outgoing commands, subnegotiations and escaped data, and reset() clears half-read input before a
 * new connection.
 */
#include "transport/TelnetCodec.h"

#include <algorithm>
#include <cstring>

namespace lumo {

QByteArray TelnetCodec::feed(const QByteArray& bytes)
{
    QByteArray data;
    data.reserve(bytes.size());
    const char* const begin = bytes.constData();
    const char* const end = begin + bytes.size();
    for (const char* p = begin; p < end; ++p) {
        // Line data and a subnegotiation's parameters run up to the next IAC: taken a run at a
        // time, so that a server that floods costs no more than a copy.
        if (state_ == State::Data || state_ == State::SbData) {
            const auto* iac = static_cast<const char*>(std::memchr(p, IAC, size_t(end - p)));
            const char* const stop = iac ? iac : end;
            if (state_ == State::Data) {
                data.append(p, stop - p);
            } else {
                // Once the payload is full, room is 0 and the overflow flag is set: with 250 bytes
                // held and a 10-byte run, 6 are kept and the whole subnegotiation is later dropped
                // at SE.
                const qsizetype room = MaxPayload - sb_.size();
                sb_.append(p, std::min<qsizetype>(room, stop - p));
                sbOverflow_ = sbOverflow_ || stop - p > room;
            }
            if (!iac)
                break;
            // Setting p to the IAC lets the loop's ++p step past it, so the switch below sees the
            // byte after it.
            p = iac;
            state_ = state_ == State::Data ? State::Iac : State::SbIac;
            continue;
        }
        const char ch = *p;
        const auto b = static_cast<uint8_t>(ch);
        switch (state_) {
        case State::Data:
        case State::SbData:
            break;
        case State::Iac:
            // A doubled IAC is a single 0xFF of line data.
            if (b == IAC) {
                data.append(ch);
                state_ = State::Data;
            } else if (b >= WILL && b <= DONT) {
                verb_ = b;
                state_ = State::Verb;
            } else if (b == SB) {
                sb_.clear();
                sbOverflow_ = false;
                state_ = State::SbOption;
            } else {
                // A two-byte command (NOP, GA, a stray SE ...): nothing the line needs.
                state_ = State::Data;
            }
            break;
        case State::Verb:
            state_ = State::Data;
            if (onNegotiation)
                onNegotiation(verb_, b);
            break;
        case State::SbOption:
            sbOption_ = b;
            // An option byte of 255 is read as the IAC that follows it.
            state_ = b == IAC ? State::SbIac : State::SbData;
            break;
        case State::SbIac:
            if (b == SE) {
                state_ = State::Data;
                if (onSubnegotiation && !sbOverflow_)
                    onSubnegotiation(sbOption_, sb_);
                sb_.clear();
            } else if (b == IAC) {
                if (sb_.size() < MaxPayload)
                    sb_.append(ch);
                else
                    sbOverflow_ = true;
                state_ = State::SbData;
            } else {
                // IAC and anything else inside a subnegotiation: the peer broke it off. Take the
                // byte as the command it would be outside.
                sb_.clear();
                state_ = State::Iac;
                // Feeding the byte again in the Iac state lets the branches above decide its
                // meaning, so a WILL there starts a negotiation.
                data += feed(QByteArray(1, ch));
            }
            break;
        }
    }
    return data;
}

void TelnetCodec::reset()
{
    state_ = State::Data;
    sb_.clear();
    sbOverflow_ = false;
}

QByteArray TelnetCodec::escape(const QByteArray& data)
{
    // Data without any 0xFF is returned as it is, with no copy.
    if (!data.contains(char(IAC)))
        return data;
    QByteArray out;
    out.reserve(data.size() + 8);
    for (const char ch : data) {
        out.append(ch);
        if (static_cast<uint8_t>(ch) == IAC)
            out.append(ch);
    }
    return out;
}

QByteArray TelnetCodec::command(uint8_t verb, uint8_t option)
{
    QByteArray out;
    out.append(char(IAC)).append(char(verb)).append(char(option));
    return out;
}

QByteArray TelnetCodec::subnegotiation(uint8_t option, const QByteArray& payload)
{
    QByteArray out;
    out.append(char(IAC)).append(char(SB)).append(char(option));
    // The payload is escaped so that an 0xFF in it cannot be read by the peer as IAC SE.
    out.append(escape(payload));
    out.append(char(IAC)).append(char(SE));
    return out;
}

} // namespace lumo

#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>

namespace lumo {

// The Telnet byte stream (RFC 854/855) apart from any socket: bytes of the connection in, line
// data and commands out. It keeps its state between calls, so a command or a subnegotiation may be
// split across reads at any byte.
class TelnetCodec {
public:
    enum Byte : uint8_t {
        SE = 240,
        NOP = 241,
        SB = 250,
        WILL = 251,
        WONT = 252,
        DO = 253,
        DONT = 254,
        IAC = 255,
    };

    // WILL, WONT, DO or DONT with its option.
    std::function<void(uint8_t verb, uint8_t option)> onNegotiation;
    // A whole subnegotiation: its option and its parameter bytes, with doubled IACs undone.
    std::function<void(uint8_t option, const QByteArray& payload)> onSubnegotiation;

    // Takes the next bytes of the connection; returns the line data among them, in order. Commands
    // and subnegotiations are handed to the callbacks as they complete.
    QByteArray feed(const QByteArray& bytes);
    // Forgets a half-received command (a new connection).
    void reset();

    // Line data as it goes on the connection: every 0xFF doubled.
    static QByteArray escape(const QByteArray& data);
    static QByteArray command(uint8_t verb, uint8_t option);
    static QByteArray subnegotiation(uint8_t option, const QByteArray& payload);

    // A subnegotiation longer than this is dropped: a peer that never ends one must not grow
    // the buffer without bound.
    static constexpr int MaxPayload = 256;

private:
    enum class State : uint8_t { Data, Iac, Verb, SbOption, SbData, SbIac };
    State state_ = State::Data;
    uint8_t verb_ = 0;
    uint8_t sbOption_ = 0;
    bool sbOverflow_ = false;
    QByteArray sb_;
};

} // namespace lumo

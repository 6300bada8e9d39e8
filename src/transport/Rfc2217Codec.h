#pragma once

#include "transport/ComPort.h"

#include <QByteArray>

#include <array>
#include <cstdint>

namespace lumo {

// The client's side of the Telnet COM port control option (RFC 2217) apart from any socket: the
// Telnet options it offers and accepts, the settings and purges it sends, and what the server's
// answers to them mean. What goes out is whole Telnet commands, ready for the connection; what
// comes in is what TelnetCodec hands on. It keeps the options' state and the speed confirmations
// of one connection.
class Rfc2217Codec {
public:
    static constexpr uint8_t ComPortOption = 44;

    // An option's state on one side of the connection (the "Q method" of RFC 1143, without the
    // queue: the program never changes its mind while a request is out).
    enum class Opt : uint8_t { No, WantYes, Yes };

    // A new connection: every option off, no speed asked or confirmed.
    void reset();
    // The opening request: WILL COM-PORT-OPTION, and BINARY and SUPPRESS-GO-AHEAD both ways.
    QByteArray offer();
    // The answer due to the server's WILL, WONT, DO or DONT; empty when none is.
    QByteArray negotiate(uint8_t verb, uint8_t option);
    // Whether the server took the COM port option: WantYes until it answered, No when it refused.
    Opt comPort() const { return local_[ComPortOption]; }

    // SET-BAUDRATE, counted as a speed asked.
    QByteArray askSpeed(qint32 baud);
    // The rest of the line's settings, in the order they follow the speed: 8 data bits, the
    // parity, 1 stop bit, no flow control, DTR off, RTS off.
    static QByteArray lineSettings(Parity parity);
    static QByteArray setParity(Parity parity);
    // PURGE-DATA of the server's receive buffer, its transmit buffer, or both.
    static QByteArray purge(bool input, bool output);

    enum class Heard : uint8_t {
        Nothing,   // not for this option, or an answer that needs nothing done
        Speed,     // the server's SET-BAUDRATE answer: the speed it runs at
        LineState, // NOTIFY-LINESTATE or NOTIFY-MODEMSTATE
        Unknown,   // a command that is no answer of a server
    };
    // A subnegotiation from the server. A speed confirmation is counted and its speed kept.
    Heard heard(uint8_t option, const QByteArray& payload);
    qint32 confirmedSpeed() const { return confirmedBaud_; }
    int confirmations() const { return confirmations_; }
    // The server confirmed another speed than `asked`. Only the answer to the last speed asked
    // counts; a server that answers 0 tells nothing.
    bool speedRefused(qint32 asked) const;

private:
    std::array<Opt, 256> local_{};  // what we do (WILL)
    std::array<Opt, 256> remote_{}; // what the server does (DO)
    qint32 confirmedBaud_ = 0;
    int confirmations_ = 0; // speed confirmations of this connection
    int speedAsks_ = 0;     // speeds asked for on this connection
};

} // namespace lumo

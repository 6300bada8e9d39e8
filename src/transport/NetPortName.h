#pragma once

#include <QString>

#include <optional>

namespace lumo {

// A port reached through a serial device server: "socket://HOST:PORT" carries the line's bytes
// over plain TCP, "rfc2217://HOST:PORT" over Telnet with the COM port control option. HOST is a
// name, an IPv4 address or an IPv6 address in brackets.
struct NetPortName {
    enum class Mode { Raw, Rfc2217 };
    Mode mode = Mode::Raw;
    QString host;
    quint16 port = 0;
};

// True when the name starts with one of the two schemes (in any case), whether or not the rest
// is valid: such a name never means a local serial port.
bool IsNetPortName(const QString& name);
// True for a raw TCP name ("socket://..."): nothing on such a connection sets the line's speed,
// which is the server's.
bool SpeedIsServers(const QString& name);
// The parts of a network port name; nothing when the name is not one or is malformed.
std::optional<NetPortName> ParseNetPortName(const QString& name);

} // namespace lumo

#pragma once

#include <QByteArray>

#include <functional>

namespace lumo {

// Cuts the received byte stream into packets: from the start string ":" up to the first stop
// string after it, both cut off. Knows nothing about ports: feed() takes one received chunk.
//
// Rules, checked after each chunk: bytes in front of ":" are dropped; a ":" inside a packet is
// data; several packets in one chunk are delivered one after another in order; when a chunk has
// been worked through and the buffer holds MaxBufferSize bytes or more, the buffer is emptied.
// The comparison is byte-exact.
//
// feed() may be re-entered from inside the packet callback (a handler that waits for events): a
// packet is taken off the buffer before its callback runs, so nested chunks are framed on the rest.
class ComDataPacket {
public:
    static constexpr int MaxBufferSize = 100;
    // The stop string a framer starts with: the two characters '\' and 'r', which never occur in
    // a frame, so a framer nobody has set up delivers nothing. Every path that opens a port sets
    // LF before its first request.
    static constexpr const char* DesignStopString = "\\r";

    using PacketHandler = std::function<void(const QByteArray& packet)>;

    void setOnPacket(PacketHandler handler) { onPacket_ = std::move(handler); }

    // Storing a different value empties the partial-packet buffer and clears the in-packet flag;
    // storing the value already held changes nothing.
    void setStopString(const QByteArray& stop);
    QByteArray stopString() const { return stop_; }

    void feed(const QByteArray& chunk);
    // Drops a partial packet (the stop string stays): what a quiet line has left half-received is
    // no part of a reply to come.
    void discardPartial()
    {
        buffer_.clear();
        inPacket_ = false;
    }

    // For tests and diagnostics.
    QByteArray buffer() const { return buffer_; }
    bool inPacket() const { return inPacket_; }

private:
    QByteArray buffer_;
    QByteArray stop_ = DesignStopString;
    bool inPacket_ = false;
    PacketHandler onPacket_;
};

} // namespace lumo

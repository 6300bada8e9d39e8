/*
 * Implements the device side of Modbus ASCII framing. lrc() sums bytes modulo 256 and negates the
 * sum. encodeFrame() writes ":" followed by hex pairs, the LRC and CR LF. parseFrame() checks the
 * frame's shape, its hex digits and its LRC, in that order, and reports the first failure.
 * FrameReader collects bytes from ":" to LF, hands them to parseFrame(), and cuts off frames that
 * grow too long.
 */
#include "Frame.h"

namespace sim {

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

uint8_t lrc(const uint8_t* bytes, size_t count)
{
    uint8_t sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum = static_cast<uint8_t>(sum + bytes[i]);
    // Example: bytes 01 03 sum to 4, giving LRC 0xFC. Data plus LRC then sums to 0 modulo 256.
    return static_cast<uint8_t>(-sum);
}

std::string encodeFrame(const std::vector<uint8_t>& bytes, bool lowercase)
{
    const char* digits = lowercase ? "0123456789abcdef" : "0123456789ABCDEF";
    std::string text = ":";
    auto put = [&](uint8_t b) {
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    };
    for (uint8_t b : bytes)
        put(b);
    put(lrc(bytes.data(), bytes.size()));
    text += "\r\n";
    return text;
}

ReceivedFrame parseFrame(const std::string& text)
{
    ReceivedFrame frame;
    frame.text = text;
    const size_t n = text.size();
    // ":" plus CR LF is three characters, so at least four are needed before the digit count is
    // considered.
    if (n < 4 || text[0] != ':' || text[n - 2] != '\r' || text[n - 1] != '\n') {
        frame.error = "no CR LF at the end";
        return frame;
    }
    // The digits exclude ":" and CR LF.
    const size_t digits = n - 3;
    if (digits % 2 != 0) {
        frame.error = "odd number of hex digits";
        return frame;
    }
    // Six digits is three bytes: address, function and LRC, the least a frame can hold.
    if (digits < 6) {
        frame.error = "too short";
        return frame;
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(digits / 2);
    // Stops before the CR, stepping one hex pair at a time.
    for (size_t i = 1; i + 1 < n - 2; i += 2) {
        const int hi = hexDigit(text[i]);
        const int lo = hexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) {
            frame.error = "not a hex digit";
            return frame;
        }
        bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    // The last decoded byte is the LRC. After it is removed, address, function and data remain.
    const uint8_t received = bytes.back();
    bytes.pop_back();
    if (lrc(bytes.data(), bytes.size()) != received) {
        frame.error = "bad LRC";
        return frame;
    }
    frame.ok = true;
    frame.bytes = std::move(bytes);
    return frame;
}

bool FrameReader::feed(char c, ReceivedFrame& frame)
{
    // A ":" restarts the buffer even mid-frame, discarding the unfinished frame without reporting
    // it.
    if (c == ':') {
        inFrame_ = true;
        buffer_.assign(1, c);
        return false;
    }
    if (!inFrame_)
        return false;
    buffer_ += c;
    if (c == '\n') {
        frame = parseFrame(buffer_);
        clear();
        return true;
    }
    // The length is checked after appending. 513 characters without an LF are reported as a
    // finished, bad frame.
    if (buffer_.size() >= MaxFrameLength) {
        frame = ReceivedFrame{};
        frame.text = buffer_;
        frame.error = "frame too long";
        clear();
        return true;
    }
    return false;
}

void FrameReader::clear()
{
    inFrame_ = false;
    buffer_.clear();
}

} // namespace sim

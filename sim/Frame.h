#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Modbus ASCII framing on the device side: ":" hex pairs, LRC, CR LF.
namespace sim {

// Two's complement of the 8-bit sum of the bytes.
uint8_t lrc(const uint8_t* bytes, size_t count);

// The frame text for the bytes (address, function, data), with the LRC appended.
std::string encodeFrame(const std::vector<uint8_t>& bytes, bool lowercase);

// One frame cut out of the byte stream. `ok` is set when it has the right form and LRC; `bytes`
// then holds address, function and data (the LRC removed). `text` is what came in, ":" to LF.
struct ReceivedFrame {
    bool ok = false;
    std::string error; // why the frame is refused, when it is
    std::string text;
    std::vector<uint8_t> bytes;
};

// Cuts frames out of received bytes. A ":" always starts a new frame (a half-received one is
// dropped), bytes outside a frame are ignored, and a frame that grows beyond the longest
// possible Modbus ASCII frame is dropped, so the buffer never holds more than that.
class FrameReader {
public:
    static constexpr size_t MaxFrameLength = 513; // ":" + 2 x 255 hex digits + CR LF

    // Feeds one byte. Returns true when a frame (good or bad) is complete; it is then in `frame`.
    bool feed(char c, ReceivedFrame& frame);
    void clear();
    size_t buffered() const { return buffer_.size(); }

private:
    bool inFrame_ = false;
    std::string buffer_;
};

// Parses the frame text ":" ... CR LF.
ReceivedFrame parseFrame(const std::string& text);

} // namespace sim

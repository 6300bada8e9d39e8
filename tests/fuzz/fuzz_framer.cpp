// Fuzzes the packet framer: the input's bytes are fed in chunks whose sizes come from the input,
// sometimes also from inside the packet callback (a nested feed takes the next bytes of the same
// stream). The packets and the buffer after every feed are compared with a model of the rules
// stated in ComDataPacket.h, worked on the whole stream by index, and with feeding it in one chunk.
#include "FuzzCheck.h"
#include "transport/ComDataPacket.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

using lumo::ComDataPacket;

namespace {

struct Outcome {
    QList<QByteArray> packets;
    QList<QByteArray> buffers; // the buffer whenever a feed() returned
    bool dropped = false;      // the size limit emptied a buffer
};

// The rules on the stream as a whole. A feed() that returns at stream length `end` has framed
// everything up to there, then applied the size limit.
Outcome model(const QByteArray& stream, const std::vector<qsizetype>& feedEnds,
              const QByteArray& stop)
{
    Outcome out;
    qsizetype pos = 0; // the buffer is stream[pos, end)
    bool inPacket = false;
    for (const qsizetype end : feedEnds) {
        const QByteArray seen = stream.left(end);
        for (;;) {
            if (!inPacket) {
                const qsizetype start = seen.indexOf(':', pos);
                if (start < 0)
                    break;
                pos = start;
                inPacket = true;
            }
            const qsizetype at = seen.indexOf(stop, pos + 1);
            if (at < 0)
                break;
            out.packets.append(stream.mid(pos + 1, at - pos - 1));
            pos = at + stop.size();
            inPacket = false;
        }
        if (end - pos >= ComDataPacket::MaxBufferSize) {
            pos = end;
            inPacket = false;
            out.dropped = true;
        }
        out.buffers.append(stream.mid(pos, end - pos));
    }
    return out;
}

QByteArray pickStopString(FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0:
        return "\n"; // in operation
    case 1:
        return ComDataPacket::DesignStopString;
    case 2:
        return "\r";
    case 3:
        return "\r\n";
    case 4:
        return ":";
    case 5:
        return "";
    default: {
        const auto bytes = in.ConsumeBytes<char>(in.ConsumeIntegralInRange(1, 4));
        return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    }
}

class ChunkedRun {
public:
    ChunkedRun(const QByteArray& stream, std::vector<int> sizes, int nestEvery)
        : stream_(stream), sizes_(std::move(sizes)), nestEvery_(nestEvery)
    {
        framer_.setOnPacket([this](const QByteArray& packet) { onPacket(packet); });
    }

    void run(const QByteArray& stop)
    {
        framer_.setStopString(stop);
        stop_ = stop;
        while (cursor_ < stream_.size()) {
            feedNext();
            // Between feeds: a packet in progress starts with ":" and holds no stop string yet;
            // outside a packet the buffer holds no ":".
            const QByteArray buffer = framer_.buffer();
            FUZZ_CHECK(buffer.size() < ComDataPacket::MaxBufferSize);
            if (framer_.inPacket())
                FUZZ_CHECK(buffer.startsWith(':') && buffer.indexOf(stop_, 1) < 0);
            else
                FUZZ_CHECK(!buffer.contains(':'));
        }
    }

    const Outcome& outcome() const { return outcome_; }
    const std::vector<qsizetype>& feedEnds() const { return feedEnds_; }

private:
    void feedNext()
    {
        const int size = sizes_[chunkIndex_++ % sizes_.size()];
        const QByteArray chunk = stream_.mid(cursor_, size);
        cursor_ += chunk.size();
        ++depth_;
        bytesInFeeds_ += chunk.size();
        framer_.feed(chunk);
        bytesInFeeds_ -= chunk.size();
        --depth_;
        feedEnds_.push_back(cursor_);
        outcome_.buffers.append(framer_.buffer());
    }

    void onPacket(const QByteArray& packet)
    {
        outcome_.packets.append(packet);
        if (!stop_.isEmpty())
            FUZZ_CHECK(!packet.contains(stop_));
        // Every feed() leaves less than MaxBufferSize bytes; only the chunks of the feeds still
        // running can have come in since.
        FUZZ_CHECK(framer_.buffer().size() < ComDataPacket::MaxBufferSize + bytesInFeeds_);
        if (nestEvery_ > 0 && outcome_.packets.size() % nestEvery_ == 0 && depth_ < 4 &&
            cursor_ < stream_.size())
            feedNext();
    }

    const QByteArray& stream_;
    const std::vector<int> sizes_;
    const int nestEvery_;
    QByteArray stop_;
    ComDataPacket framer_;
    qsizetype cursor_ = 0;
    size_t chunkIndex_ = 0;
    qsizetype bytesInFeeds_ = 0;
    int depth_ = 0;
    std::vector<qsizetype> feedEnds_;
    Outcome outcome_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const QByteArray stop = pickStopString(in);
    const int nestEvery = in.ConsumeIntegralInRange(0, 3);
    std::vector<int> sizes(in.ConsumeIntegralInRange(1, 8));
    for (int& s : sizes)
        s = in.ConsumeIntegralInRange(0, 130);
    if (std::all_of(sizes.begin(), sizes.end(), [](int s) { return s == 0; }))
        sizes.push_back(1);
    const std::vector<char> bytes = in.ConsumeRemainingBytes<char>();
    const QByteArray stream(bytes.data(), static_cast<qsizetype>(bytes.size()));

    ChunkedRun chunked(stream, sizes, nestEvery);
    chunked.run(stop);
    const Outcome expected = model(stream, chunked.feedEnds(), stop);
    FUZZ_CHECK(chunked.outcome().packets == expected.packets);
    FUZZ_CHECK(chunked.outcome().buffers == expected.buffers);

    // In one chunk the size limit can only strike at the end, so nothing is lost to it.
    QList<QByteArray> whole;
    ComDataPacket framer;
    framer.setStopString(stop);
    framer.setOnPacket([&whole](const QByteArray& packet) { whole.append(packet); });
    framer.feed(stream);
    FUZZ_CHECK(whole == model(stream, {stream.size()}, stop).packets);
    FUZZ_CHECK(framer.buffer().size() < ComDataPacket::MaxBufferSize);
    if (!expected.dropped)
        FUZZ_CHECK(chunked.outcome().packets == whole);
    return 0;
}

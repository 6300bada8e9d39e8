#pragma once

#include "common/MonotonicClock.h"
#include "protocol/Confirmation.h"

#include <QByteArray>

#include <cstdint>

namespace lumo {

// The request on the line, and what the line may still carry.
//
// Modbus on a serial line has no transaction id. A frame answers the request on the line only if
// it fits it (Confirmation.h) and comes while that request is on the line; any other frame is
// stray. After a request that ended unheard, or a stray frame, a reply to an earlier request may
// still be on its way: the line is unsettled, and the next request waits until it has been quiet
// for twice the longest wait such a request had (a reply up to three waits late then comes within
// the quiet), and at least as long as the latest stray frame came after its request; the line is
// purged before the next request goes out. A device later than its wait then gets no reply
// credited at all.
//
// Every request of the poll cycle, the exchanges and the search is sent, heard, refused and ended
// through this type, and the port's opening and every received chunk are told to it. Nobody else
// keeps this state.
class RequestOnLine {
public:
    // A request went out, to be waited for `waitMs` milliseconds; `nowMs` is the clock of
    // MonotonicNowMs().
    void sent(const SentRequest& request, int waitMs, int64_t nowMs);
    // How a frame that passed the frame checks (or was refused only for its function code) fits
    // the request on the line. NoRequest when no request is on the line.
    ReplyFit judge(const protocol::DecodedReply& reply) const;
    // A frame that fits the request answered it: it leaves the line, heard.
    void answered();
    // The device refused the request on the line: nothing more is on its way for it. It stays on
    // the line until its wait ends, heard.
    void refused();
    // A frame that answers nothing came, at `nowMs`.
    void strayFrame(int64_t nowMs);
    // The wait for the request on the line ended (its time-out, a lost line). Unheard, it leaves
    // the line unsettled.
    void ended();
    // The port was opened: a reply to a request of an earlier opening answers nothing, and may
    // still come.
    void portOpened();
    // A chunk was received; a tick of 10 ms passed.
    void bytesReceived() { ticksSinceRx_ = 0; }
    void tick();

    // The line was purged after being quiet.
    void settled();

    bool onLine() const { return onLine_; }
    bool heard() const { return heard_; }
    bool unsettled() const { return unsettled_; }
    // The line has been quiet (nothing received) for at least the wait of the requests whose
    // replies may still be on their way, counted in ticks.
    bool quietLongEnough() const { return ticksSinceRx_ * 10 >= uint64_t(quietMs_); }
    // How long the line must be quiet before a request goes out on an unsettled line.
    int quietMs() const { return quietMs_; }
    const SentRequest& request() const { return request_; }
    int64_t sentAtMs() const { return sentAtMs_; }

private:
    void unsettle();

    SentRequest request_;
    bool onLine_ = false;
    bool heard_ = false;
    bool unsettled_ = false;
    int waitMs_ = 0;
    // The quiet needed: at least one reply wait of an exchange, at least the wait of every
    // request that may still be answered.
    int quietMs_ = MinQuietMs;
    uint32_t ticksSinceRx_ = 0;
    int64_t sentAtMs_ = 0;

public:
    static constexpr int MinQuietMs = 50;
    // A line that talks long after every request is not waited for longer than this.
    static constexpr int MaxQuietMs = 5000;
};

} // namespace lumo

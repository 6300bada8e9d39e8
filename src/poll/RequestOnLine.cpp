#include "poll/RequestOnLine.h"

#include <algorithm>
#include <climits>

namespace lumo {

void RequestOnLine::sent(const SentRequest& request, int waitMs, int64_t nowMs)
{
    request_ = request;
    request_.valid = true;
    onLine_ = true;
    heard_ = false;
    waitMs_ = std::max(waitMs, 0);
    sentAtMs_ = nowMs;
}

ReplyFit RequestOnLine::judge(const protocol::DecodedReply& reply) const
{
    if (!onLine_)
        return ReplyFit::NoRequest;
    return CheckConfirmation(request_, reply);
}

void RequestOnLine::answered()
{
    heard_ = true;
    onLine_ = false;
}

void RequestOnLine::refused() { heard_ = true; }

void RequestOnLine::strayFrame(int64_t nowMs)
{
    // Whose reply it was is unknown: the request on the line may have been answered by it, or
    // its own reply may still come. The device is at least this late: the next replies may be
    // as late.
    if (onLine_)
        quietMs_ = std::max(quietMs_, 2 * waitMs_);
    if (request_.valid)
        quietMs_ =
            int(std::max<int64_t>(quietMs_, std::min<int64_t>(nowMs - sentAtMs_, MaxQuietMs)));
    unsettle();
}

void RequestOnLine::ended()
{
    if (!onLine_)
        return;
    onLine_ = false;
    if (heard_)
        return;
    quietMs_ = std::max(quietMs_, 2 * waitMs_);
    unsettle();
}

void RequestOnLine::portOpened()
{
    // The request of the earlier opening is forgotten, but not how long it was waited for: its
    // reply may come on this opening.
    if (onLine_ && !heard_)
        quietMs_ = std::max(quietMs_, 2 * waitMs_);
    request_ = {};
    onLine_ = false;
    heard_ = false;
    unsettle();
}

void RequestOnLine::tick()
{
    if (ticksSinceRx_ < UINT32_MAX)
        ++ticksSinceRx_;
}

void RequestOnLine::unsettle()
{
    unsettled_ = true;
    ticksSinceRx_ = 0;
}

void RequestOnLine::settled()
{
    // Whatever was still on its way has had its time: what comes now answers the next request.
    unsettled_ = false;
    quietMs_ = MinQuietMs;
}

} // namespace lumo

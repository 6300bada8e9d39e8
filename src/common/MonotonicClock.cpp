/*
 * Reads the monotonic clock as a fresh QElapsedTimer's reference time, in milliseconds.
 */
#include "common/MonotonicClock.h"

#include <QElapsedTimer>

namespace lumo {

qint64 MonotonicNowMs()
{
    QElapsedTimer t;
    t.start();
    return t.msecsSinceReference();
}

} // namespace lumo

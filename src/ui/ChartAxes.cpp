/*
 * Turns the points drawn and the chosen span into axis ends, tick counts and label formats, as
 * free functions with no shared state. Extent finds the values' bounds. RoundRange pads them and
 * snaps them to a step from RoundStep. ReadingRange and CurrentRange join the two for each value
 * axis.
 */
#include "ui/ChartAxes.h"

#include <QtGlobal>

#include <cmath>

namespace lumo {

bool Extent(const QList<QList<QPointF>>& runs, double& low, double& high)
{
    bool any = false;
    for (const auto& run : runs)
        for (const QPointF& p : run) {
            low = any ? qMin(low, p.y()) : p.y();
            high = any ? qMax(high, p.y()) : p.y();
            any = true;
        }
    return any;
}

double RoundStep(double step)
{
    // For 3.7 the power is 1 and the fraction 3.7, giving 5; for 0.23 the power is 0.1 and the
    // fraction 2.3, giving 0.2.
    const double power = std::pow(10.0, std::floor(std::log10(step)));
    const double fraction = step / power;
    if (fraction < 1.5)
        return power;
    if (fraction < 3)
        return 2 * power;
    if (fraction < 7)
        return 5 * power;
    return 10 * power;
}

ValueRange RoundRange(double low, double high)
{
    double margin = (high - low) * 0.05;
    // Equal ends give no margin, so the fallback of 1% of high, at least 0.01, keeps the range
    // from being empty.
    if (margin <= 0)
        margin = qMax(std::abs(high) * 0.01, 0.01);
    low -= margin;
    high += margin;
    const double step = RoundStep((high - low) / 4);
    ValueRange r;
    // Low 10 and high 30 pad to 9 and 31, step RoundStep(5.5) is 5, and the axis runs from 5 to 35
    // with 7 ticks.
    r.min = std::floor(low / step) * step;
    r.max = std::ceil(high / step) * step;
    r.ticks = qRound((r.max - r.min) / step) + 1;
    return r;
}

ValueRange ReadingRange(const QList<QList<QPointF>>& runs)
{
    double low = 0, high = 0;
    if (Extent(runs, low, high))
        return RoundRange(low, high);
    return ValueRange{};
}

ValueRange CurrentRange(const QList<QList<QPointF>>& runs)
{
    double low = 0, high = 0;
    double lowMa = LoopLowMa, highMa = LoopHighMa;
    if (Extent(runs, low, high)) {
        lowMa = qMin(low, lowMa);
        highMa = qMax(high, highMa);
    }
    return RoundRange(lowMa, highMa);
}

TimeWindow TimeWindowUpTo(qint64 last, qint64 spanMs)
{
    const qint64 step = spanMs / 60;
    TimeWindow w;
    // A span of 60000 gives a step of 1000; last 12000 or 12345 both give an end of 13000, so the
    // end is always past last.
    w.to = (last / step + 1) * step;
    w.from = w.to - spanMs;
    return w;
}

QString TimeLabelFormat(qint64 spanMs)
{
    return spanMs > 15 * 60000 ? QStringLiteral("HH:mm") : QStringLiteral("HH:mm:ss");
}

int TimeTickCount(int plotWidth, int labelWidth)
{
    return qBound(2, plotWidth / (labelWidth + labelWidth / 4 + 8), 7);
}

} // namespace lumo

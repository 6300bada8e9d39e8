#pragma once

#include <QList>
#include <QPointF>
#include <QString>

namespace lumo {

// The trend chart's axis arithmetic, apart from the drawing: what the axes show for the points
// drawn and the span chosen. Pure functions; ChartWindow puts the results on its axes.

// The loop's range, marked on the current's axis and always in view there.
constexpr double LoopLowMa = 4.0;
constexpr double LoopHighMa = 20.0;

// A value axis: its ends and the number of ticks from one end to the other (0: as the axis has
// them).
struct ValueRange {
    double min = 0;
    double max = 1;
    int ticks = 0;
};

// Lowest and highest value of the runs; false when there are none.
bool Extent(const QList<QList<QPointF>>& runs, double& low, double& high);

// 1, 2 or 5 times a power of ten, the nearest to `step`.
double RoundStep(double step);

// The range of `low` to `high` with a margin, never empty, widened to round numbers with about
// five ticks.
ValueRange RoundRange(double low, double high);

// The reading's axis for the runs drawn: their values, or 0 to 1 with none (its ticks left as
// they are).
ValueRange ReadingRange(const QList<QList<QPointF>>& runs);

// The current's axis for the runs drawn: their values and the loop's range.
ValueRange CurrentRange(const QList<QList<QPointF>>& runs);

// The time axis, in milliseconds since the epoch.
struct TimeWindow {
    qint64 from = 0;
    qint64 to = 0;
};

// The span of `spanMs` that shows `last`. It moves on in steps of a sixtieth of the span (a
// second in a minute), its end always past `last`: between two steps only the lines grow, and
// the axis's labels are not laid out anew.
TimeWindow TimeWindowUpTo(qint64 last, qint64 spanMs);

// The time labels' format: seconds while the span is a quarter of an hour or less.
QString TimeLabelFormat(qint64 spanMs);

// As many time labels as a plot `plotWidth` wide holds side by side, each `labelWidth` wide with
// room around it: two at least, seven at most.
int TimeTickCount(int plotWidth, int labelWidth);

} // namespace lumo

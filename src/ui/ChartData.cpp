/*
 * Keeps the last hour of completed cycles as time-ordered samples and cuts one series of them,
 * over a span, into runs of points for the chart. runs assigns each sample in the span to one of
 * the equal columns and feeds it to a Column. The Column keeps that column's lowest and highest
 * point and appends them to the open run, or starts a new run after a gap.
 */
#include "ui/ChartData.h"

#include "record/CycleRecord.h"

#include <algorithm>

namespace lumo {

namespace {

// The points of one column so far, and where they go.
class Column {
public:
    explicit Column(QList<QList<QPointF>>& runs) : runs_(runs) {}

    // A point whose y equals the lowest or highest so far changes neither, so the earlier point
    // stays.
    void add(const QPointF& p)
    {
        if (count_ == 0)
            low_ = high_ = p;
        else if (p.y() < low_.y())
            low_ = p;
        else if (p.y() > high_.y())
            high_ = p;
        ++count_;
    }
    // Ends the column; `gap`: the line stops after it.
    void end(bool gap)
    {
        if (count_ > 0) {
            if (!open_) {
                runs_.append(QList<QPointF>());
                open_ = true;
            }
            QList<QPointF>& run = runs_.last();
            // Where every point in the column shared one y, both still hold the first point, and
            // it is drawn once.
            if (count_ == 1 || low_ == high_) {
                run << low_;
            } else if (low_.x() <= high_.x()) {
                run << low_ << high_;
            } else {
                run << high_ << low_;
            }
        }
        count_ = 0;
        if (gap)
            open_ = false;
    }

private:
    QList<QList<QPointF>>& runs_;
    QPointF low_, high_;
    int count_ = 0;
    bool open_ = false;
};

} // namespace

std::optional<double> ChartData::value(const Sample& s, Series series)
{
    return series == Series::Reading ? s.reading : s.current;
}

void ChartData::add(const CycleRow& row)
{
    const qint64 ms = row.time.toMSecsSinceEpoch();
    // A clock set back starts the chart afresh rather than drawing backwards.
    if (!samples_.empty() && ms < samples_.back().ms)
        samples_.clear();
    samples_.push_back({ms, row.reading(), row.currentMa(), !row.continuous});
    while (!samples_.empty() && samples_.front().ms < ms - KeepMs)
        samples_.pop_front();
}

QList<QList<QPointF>> ChartData::runs(Series series, qint64 from, qint64 to, int columns) const
{
    QList<QList<QPointF>> out;
    if (to <= from || columns < 1)
        return out;
    // lower_bound needs the samples ascending by ms, which add keeps by clearing them when the
    // clock goes back.
    const auto first = std::lower_bound(samples_.begin(), samples_.end(), from,
                                        [](const Sample& s, qint64 t) { return s.ms < t; });
    const double perColumn = double(to - from) / columns;
    Column column(out);
    qint64 current = -1;
    for (auto it = first; it != samples_.end() && it->ms <= to; ++it) {
        // For 0 to 60000 in 600 columns of 100 ms each, a sample at exactly 60000 gives 600,
        // clamped to the last column, 599.
        const qint64 index = qMin<qint64>(columns - 1, qint64((it->ms - from) / perColumn));
        const std::optional<double> v = value(*it, series);
        const bool gap = it->breakBefore || !v;
        // A gap ends the previous column at once and closes the run, so the next point with a
        // value starts a new run.
        if (index != current || gap) {
            column.end(gap);
            current = index;
        }
        if (v)
            column.add(QPointF(double(it->ms), *v));
    }
    column.end(true);
    return out;
}

} // namespace lumo

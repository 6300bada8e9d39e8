#pragma once

#include <QList>
#include <QPointF>

#include <deque>
#include <optional>

namespace lumo {

struct CycleRow;

// The points of the trend chart: the input reading (with its decimal places) and the output
// current in mA of each completed poll cycle, against the local time in milliseconds since the
// epoch. A value a cycle did not get, and a break in the cycles, is a gap, never a zero. Keeps
// one hour, counted back from the newest point.
class ChartData {
public:
    static constexpr qint64 KeepMs = 60 * 60 * 1000;

    enum class Series { Reading, Current };

    void add(const CycleRow& row);
    void clear() { samples_.clear(); }
    bool empty() const { return samples_.empty(); }
    size_t size() const { return samples_.size(); }
    qint64 firstMs() const { return samples_.empty() ? 0 : samples_.front().ms; }
    qint64 lastMs() const { return samples_.empty() ? 0 : samples_.back().ms; }

    // The runs of one series between `from` and `to`: lines to draw, split where a gap lies.
    // The span is cut into `columns` equal parts; a part with several points gives its lowest
    // and its highest, in their order, so a run never holds more than two points a column.
    QList<QList<QPointF>> runs(Series s, qint64 from, qint64 to, int columns) const;

private:
    struct Sample {
        qint64 ms;
        std::optional<double> reading;
        std::optional<double> current;
        bool breakBefore; // no line from the sample before
    };
    static std::optional<double> value(const Sample& s, Series series);

    std::deque<Sample> samples_;
};

} // namespace lumo

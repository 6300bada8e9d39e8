#pragma once

#include "record/TrafficText.h"

#include <QAbstractListModel>
#include <QStringList>

#include <deque>

namespace lumo {

// The lines of the traffic window: the last MaxLines events, oldest first. Events come in through
// add() as they happen and are shown at the next flush(), so that the view is updated a few
// times a second however fast the line runs. The text of a line is made only when it is shown.
class TrafficModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int MaxLines = 10000;

    using QAbstractListModel::QAbstractListModel;

    void add(TrafficEvent&& e);
    // Moves what came since the last flush into the rows, dropping the oldest beyond MaxLines.
    // Returns how many rows were dropped at the top.
    int flush();
    bool hasPending() const { return !pending_.empty(); }
    void clear();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const TrafficEvent& event(int row) const { return rows_[static_cast<size_t>(row)]; }
    // The text of every row, oldest first.
    QStringList lines() const;
    // The longest line listed since the list was last emptied: the list's width.
    const QString& longestLine() const { return longest_; }

private:
    std::deque<TrafficEvent> rows_;
    std::deque<TrafficEvent> pending_;
    QString longest_;
};

} // namespace lumo

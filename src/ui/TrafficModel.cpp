/*
 * Holds traffic events in two deques: add() only queues into pending_, and flush() moves the queue
 * into rows_ between the model's remove and insert notifications, so a view hears about a whole
 * batch at once. data() and lines() build each line's text with TrafficLine on request. longest_
 * keeps the longest text seen since clear().
 */
#include "ui/TrafficModel.h"

#include <QColor>

namespace lumo {

namespace {

using Kind = TrafficEvent::Kind;

// Trouble in red, the port's events in blue, replies in green, requests in the text colour.
QVariant Colour(const TrafficEvent& e)
{
    switch (e.kind) {
    case Kind::Sent:
        return {};
    case Kind::Received:
        if (e.verdict == ReplyVerdict::Accepted)
            return QColor(0, 110, 0);
        return QColor(170, 0, 0);
    case Kind::PortOpened:
    case Kind::PortClosed:
    case Kind::BaudChanged:
    case Kind::BaudNotSet:
    case Kind::BaudUnconfirmed:
        return QColor(0, 0, 160);
    default:
        return QColor(170, 0, 0);
    }
}

} // namespace

void TrafficModel::add(TrafficEvent&& e)
{
    pending_.push_back(std::move(e));
    // pending_ is capped as well, so a long stretch without a flush holds at most MaxLines events;
    // events dropped here never reach the rows.
    if (pending_.size() > MaxLines)
        pending_.pop_front();
}

int TrafficModel::flush()
{
    if (pending_.empty())
        return 0;
    for (const TrafficEvent& e : pending_) {
        QString line = TrafficLine(e);
        if (line.size() > longest_.size())
            longest_ = std::move(line);
    }
    const int adding = static_cast<int>(pending_.size());
    // Example: 9990 rows and 30 pending give 20 dropped. Since pending_ never exceeds MaxLines,
    // this never exceeds the number of rows.
    const int dropping = qMax(0, static_cast<int>(rows_.size()) + adding - MaxLines);
    if (dropping > 0) {
        beginRemoveRows({}, 0, dropping - 1);
        rows_.erase(rows_.begin(), rows_.begin() + dropping);
        endRemoveRows();
    }
    // Taken after the removal, so the inserted range starts at the end of the shortened list.
    const int first = static_cast<int>(rows_.size());
    beginInsertRows({}, first, first + adding - 1);
    for (TrafficEvent& e : pending_)
        rows_.push_back(std::move(e));
    pending_.clear();
    endInsertRows();
    return dropping;
}

void TrafficModel::clear()
{
    beginResetModel();
    rows_.clear();
    pending_.clear();
    longest_.clear();
    endResetModel();
}

int TrafficModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant TrafficModel::data(const QModelIndex& index, int role) const
{
    // Rows past rowCount() would index rows_ out of range in event().
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TrafficEvent& e = event(index.row());
    if (role == Qt::DisplayRole)
        return TrafficLine(e);
    if (role == Qt::ForegroundRole)
        return Colour(e);
    return {};
}

QStringList TrafficModel::lines() const
{
    QStringList out;
    out.reserve(static_cast<int>(rows_.size()));
    for (const TrafficEvent& e : rows_)
        out << TrafficLine(e);
    return out;
}

} // namespace lumo

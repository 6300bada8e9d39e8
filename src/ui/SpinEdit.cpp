/*
 * Uses the spin box's line edit as free text: validate accepts any input, and value parses the
 * trimmed text as an int, falling back to min_. stepBy and stepEnabled both work from that value.
 */
#include "ui/SpinEdit.h"

#include <QLineEdit>

#include <algorithm>

namespace lumo {

SpinEdit::SpinEdit(QWidget* parent) : QAbstractSpinBox(parent)
{
    connect(lineEdit(), &QLineEdit::textChanged, this, &SpinEdit::textChanged);
}

QString SpinEdit::text() const { return lineEdit()->text(); }

void SpinEdit::setText(const QString& text) { lineEdit()->setText(text); }

int SpinEdit::value() const
{
    bool ok = false;
    const int v = text().trimmed().toInt(&ok);
    return ok ? v : min_;
}

void SpinEdit::stepBy(int steps)
{
    // Summing in long long avoids int overflow; the upper bound std::max(min_, max_) keeps clamp's
    // low ≤ high rule when max_ < min_. For example, text "500" with range 0–99 stepped down gives
    // 499, clamped to 99.
    const long long next = static_cast<long long>(value()) + steps;
    const long long clamped = std::clamp<long long>(next, min_, std::max(min_, max_));
    setText(QString::number(clamped));
    selectAll();
}

QValidator::State SpinEdit::validate(QString&, int&) const { return QValidator::Acceptable; }

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    const int v = value();
    StepEnabled on = StepNone;
    // These are equality tests, so an out-of-range text such as "500" still enables both arrows; a
    // step then clamps it.
    if (v != max_)
        on |= StepUpEnabled;
    if (v != min_)
        on |= StepDownEnabled;
    return on;
}

} // namespace lumo

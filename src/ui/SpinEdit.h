#pragma once

#include <QAbstractSpinBox>
#include <QString>

namespace lumo {

// A spin edit whose text is free: the field holds whatever is typed or set, a number outside the
// range as well as no number at all, and every change of the text is reported. The arrows, the
// arrow keys and the wheel step the whole number the text holds (the minimum when it holds none)
// and clamp the result to the range.
class SpinEdit : public QAbstractSpinBox {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged USER true)
    Q_PROPERTY(int minimum READ minimum WRITE setMinimum)
    Q_PROPERTY(int maximum READ maximum WRITE setMaximum)
public:
    explicit SpinEdit(QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);

    // The whole number of the text, or the minimum when the text is not one.
    int value() const;

    int minimum() const { return min_; }
    void setMinimum(int min) { min_ = min; }
    int maximum() const { return max_; }
    void setMaximum(int max) { max_ = max; }

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;

signals:
    void textChanged(const QString& text);

protected:
    StepEnabled stepEnabled() const override;

private:
    int min_ = 0;
    int max_ = 99;
};

} // namespace lumo

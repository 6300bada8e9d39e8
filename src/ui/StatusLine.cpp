#include "ui/StatusLine.h"

#include "poll/PollState.h"
#include "protocol/Registers.h"

#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QValidator>

namespace lumo {

StatusLine::StatusLine(QWidget* parent) : QStatusBar(parent), label_(new QLabel(this))
{
    setObjectName(QStringLiteral("StatusLine"));
    setSizeGripEnabled(false);
    label_->setObjectName(QStringLiteral("StatusText"));
    label_->setWordWrap(true);
    label_->setContentsMargins(6, 0, 6, 0); // the text keeps off the window's edges
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label_->setAccessibleName(QStringLiteral("Состояние"));
    addWidget(label_, 1);
    hide();
}

// The window's layout takes no height for width: the label is given the height its lines need
// in a little less than the window's width (so that they never need more), and the window grows
// or shrinks to show them.
void StatusLine::showText(const QString& text)
{
    label_->setText(text);
    label_->ensurePolished();
    const QWidget* window = parentWidget();
    const int width = (window ? window->width() : 315) - 24;
    const QRect lines = QFontMetrics(label_->font())
                            .boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text);
    label_->setFixedHeight(text.isEmpty() ? 0 : lines.height() + 2);
    setVisible(!text.isEmpty());
}

QString StatusLine::text() const { return label_->text(); }

QString WriteReport::WriteText(uint16_t reg, uint16_t value)
{
    const char* name = reg::ChangeName(reg);
    QString what = name ? QString::fromUtf8(name)
                        : QStringLiteral("регистр 0x%1").arg(reg, 4, 16, QLatin1Char('0'));
    if (reg == reg::Point4mA || reg == reg::Point20mA)
        what += QStringLiteral(" = ") + QString::number(int16_t(value) / 10);
    else if (reg != reg::Reset)
        what += QStringLiteral(" = ") + QString::number(value);
    return what;
}

void WriteReport::slotTurn(uint32_t slot, SlotRequest request, const PollSlot& s)
{
    if (slot != 0 || request != SlotRequest::Write)
        return;
    reg_ = s.WriteRegister;
    value_ = s.WriteValue;
    out_ = true;
    show_(QStringLiteral("Записывается «%1»…").arg(WriteText(reg_, value_)));
}

void WriteReport::slotAnswered(uint32_t slot, const PollSlot&, bool echo)
{
    if (slot != 0 || !echo || !out_)
        return;
    out_ = false;
    show_(QStringLiteral("Записано «%1»: прибор подтвердил.").arg(WriteText(reg_, value_)));
    done_();
}

void WriteReport::slotTimedOut(uint32_t slot, const PollSlot&, bool writeDropped)
{
    if (slot != 0 || !writeDropped || !out_)
        return;
    out_ = false;
    show_(QStringLiteral("«%1» не подтверждено: прибор не ответил на запись.")
              .arg(WriteText(reg_, value_)));
    done_();
}

// A write dropped for another port has its own message box.
void WriteReport::queuedWriteDropped(uint16_t, uint16_t, const QString&, const QString&)
{
    out_ = false;
    done_();
}

void WriteReport::portEvent(PortEvent event, const QString&, qint32)
{
    if (!out_ || (event != PortEvent::Closed && event != PortEvent::Lost))
        return;
    out_ = false;
    show_(QStringLiteral("«%1» не подтверждено: связь прервалась.").arg(WriteText(reg_, value_)));
    done_();
}

namespace {

// Acceptable: an item's text; Intermediate: the start of one; anything else cannot be typed.
class ListedOnly : public QValidator {
public:
    explicit ListedOnly(QComboBox* box) : QValidator(box), box_(box) {}
    State validate(QString& input, int&) const override
    {
        if (input.isEmpty())
            return Intermediate;
        State best = Invalid;
        for (int i = 0; i < box_->count(); ++i) {
            const QString item = box_->itemText(i);
            if (item == input)
                return Acceptable;
            if (item.startsWith(input, Qt::CaseInsensitive))
                best = Intermediate;
        }
        return best;
    }

private:
    QComboBox* box_;
};

// Puts the selected item's text back when the box loses the focus with a half-typed name.
class RestoreOnLeave : public QObject {
public:
    explicit RestoreOnLeave(QComboBox* box) : QObject(box), box_(box) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::FocusOut &&
            box_->currentText() != box_->itemText(box_->currentIndex()))
            box_->setEditText(box_->itemText(box_->currentIndex()));
        return false;
    }

private:
    QComboBox* box_;
};

} // namespace

void AcceptOnlyListed(QComboBox* box)
{
    if (!box->lineEdit())
        return;
    box->setInsertPolicy(QComboBox::NoInsert);
    box->lineEdit()->setValidator(new ListedOnly(box));
    // The box has the focus while its line edit shows it: either may be told of the leaving.
    auto* restore = new RestoreOnLeave(box);
    box->installEventFilter(restore);
    box->lineEdit()->installEventFilter(restore);
}

} // namespace lumo

// What the poll, link and command code reads and writes on the main window.
#include "app/TForm1.h"

#include "ui/Messages.h"
#include "ui/ReadingLabel.h"
#include "ui/StatusLine.h"
#include "ui_TForm1.h"

namespace lumo {

// The box is narrow: a long name (a network port's) shows its start, the scheme and the host,
// rather than the port number at its end.
void ShowPortNameStart(QComboBox* box)
{
    if (box->lineEdit() && !box->lineEdit()->hasFocus())
        box->lineEdit()->setCursorPosition(0);
}

QString TForm1::text(Control c) const
{
    switch (c) {
    case Control::ADC_Text:
        return ui->ADC_Text->text();
    case Control::ResultText:
        return ui->ResultText->text();
    case Control::DACminEdit:
        return ui->DACminEdit->text();
    case Control::DACmaxEdit:
        return ui->DACmaxEdit->text();
    case Control::PointPosEdit:
        return ui->PointPosEdit->text();
    case Control::ComboBox1:
        return ui->ComboBox1->currentText();
    }
    return {};
}

// The edits report a change through their own signals, so the change handlers run from here.
void TForm1::setText(Control c, const QString& text)
{
    if (this->text(c) == text)
        return;
    switch (c) {
    case Control::ADC_Text:
        ui->ADC_Text->showReading(text);
        break;
    case Control::ResultText:
        ui->ResultText->showReading(text);
        break;
    case Control::DACminEdit:
        ui->DACminEdit->setText(text);
        break;
    case Control::DACmaxEdit:
        ui->DACmaxEdit->setText(text);
        break;
    case Control::PointPosEdit:
        ui->PointPosEdit->setText(text);
        break;
    case Control::ComboBox1:
        // Select the list entry of that name, if there is one, so that the list opens on it.
        ui->ComboBox1->setCurrentIndex(ui->ComboBox1->findText(text, Qt::MatchExactly));
        ui->ComboBox1->setEditText(text);
        ShowPortNameStart(ui->ComboBox1);
        break;
    }
    emit shown(c, text);
}

void TForm1::setIndicator(int image)
{
    if (image == indicator_)
        return;
    indicator_ = image;
    const bool known = image >= 0 && image < static_cast<int>(sAlphaList.size());
    ui->ConnectBtn->setIcon(known ? sAlphaList[image] : QIcon());
    // What the ball shows, for a screen reader.
    ui->ConnectBtn->setAccessibleDescription(image == IndicatorGreen
                                                 ? QStringLiteral("Связь с прибором есть")
                                                 : QStringLiteral("Связи с прибором нет"));
}

// The list changes, the text typed or set stays.
void TForm1::setPortNames(const QStringList& names)
{
    const QString kept = ui->ComboBox1->currentText();
    ui->ComboBox1->clear();
    ui->ComboBox1->addItems(names);
    ui->ComboBox1->setCurrentIndex(ui->ComboBox1->findText(kept, Qt::MatchExactly));
    ui->ComboBox1->setEditText(kept);
    ShowPortNameStart(ui->ComboBox1);
}

void TForm1::setInputModes(const QStringList& items)
{
    ui->InputModeCB->clear();
    ui->InputModeCB->addItems(items);
    ui->InputModeCB->setCurrentIndex(-1);
}

void TForm1::setInputModeIndex(int index)
{
    const bool inList = index >= 0 && index < ui->InputModeCB->count();
    ui->InputModeCB->setCurrentIndex(inList ? index : -1);
}

QStringList TForm1::shownInputModes() const
{
    QStringList items;
    for (int i = 0; i < ui->InputModeCB->count(); ++i)
        items << ui->InputModeCB->itemText(i);
    return items;
}

int TForm1::shownInputModeIndex() const { return ui->InputModeCB->currentIndex(); }

void TForm1::showMessage(const QString& text) { ShowMessage(text); }

void TForm1::showStatus(const QString& text) { statusLine_->showText(text); }

QString TForm1::statusText() const { return statusLine_->text(); }

// The refusal stays on the field, for whoever points at it, until a value is accepted there.
void TForm1::showProblem(Control field, const QString& text)
{
    QWidget* w = field == Control::DACminEdit   ? static_cast<QWidget*>(ui->DACminEdit)
                 : field == Control::DACmaxEdit ? static_cast<QWidget*>(ui->DACmaxEdit)
                                                : nullptr;
    if (w)
        w->setToolTip(text);
    if (!text.isEmpty() || (w && statusText().startsWith(QStringLiteral("Точка не записана"))))
        showStatus(text);
}

} // namespace lumo

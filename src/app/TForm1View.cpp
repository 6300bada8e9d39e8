// What the poll, link and command code reads and writes on the main window.
#include "app/TForm1.h"

#include "ui/Messages.h"
#include "ui_TForm1.h"

#include <QFontMetricsF>

namespace lumo {

namespace {

// The width a label draws its text in: inside its frame, less its margin on both sides and its
// indent on the side the text is aligned to. A framed label whose indent is negative indents by
// half the width of an "x", less the margin.
int TextRoom(const QLabel* field)
{
    int indent = field->indent();
    if (indent < 0 && field->frameWidth() > 0)
        indent = field->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - field->margin();
    return field->contentsRect().width() - 2 * field->margin() - qMax(0, indent);
}

// The characters readings are written with.
constexpr char ReadingChars[] = "0123456789-,.";

// Measuring a text shapes it, which costs more than the rest of showing a reading. A reading made
// of ReadingChars only, with room for one of the widest of them more than it has, fits without
// being measured; the slack covers kerning and rounding.
bool PlainlyFits(const QLabel* field, const QString& text, int room, ReadingCharWidth& width)
{
    if (width.widest <= 0 || width.font != field->font()) {
        width.font = field->font();
        const QFontMetricsF metrics(field->fontMetrics());
        width.widest = 0;
        for (const char* c = ReadingChars; *c != 0; ++c)
            width.widest = qMax(width.widest, metrics.horizontalAdvance(QLatin1Char(*c)));
    }
    for (const QChar c : text)
        if (!QLatin1String(ReadingChars).contains(c))
            return false;
    return (text.size() + 1) * width.widest <= room;
}

// The readings are right-aligned. A text wider than its field (a current with twelve decimals
// where the decimal separator is not a comma, a negative reading with eight places) would lose
// its leading characters; it is aligned left instead, so that the digits that go are the least
// significant ones.
void ShowReading(QLabel* field, const QString& text, ReadingCharWidth& width)
{
    field->setText(text);
    const int room = TextRoom(field);
    const bool fits = PlainlyFits(field, text, room, width) ||
                      QFontMetricsF(field->fontMetrics()).horizontalAdvance(text) <= room;
    field->setAlignment((fits ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
}

} // namespace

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
        ShowReading(ui->ADC_Text, text, readingCharWidth_[0]);
        break;
    case Control::ResultText:
        ShowReading(ui->ResultText, text, readingCharWidth_[1]);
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

} // namespace lumo

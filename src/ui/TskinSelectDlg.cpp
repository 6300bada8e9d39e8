/*
 * Fills a list widget with the skin names from SkinManager once, at construction. At each show it
 * puts the current skin name in the label and centres the window. OK hands the selected name, if
 * any, back to SkinManager.
 */
#include "ui/TskinSelectDlg.h"

#include "ui/Design.h"
#include "ui/SkinManager.h"
#include "ui_TskinSelectDlg.h"

#include <QScreen>

namespace lumo {

namespace {

constexpr int ItemHeight = 16;

void setColours(QWidget* w, QPalette::ColorRole background, const QColor& colour)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, Qt::black);
    p.setColor(QPalette::Text, Qt::black);
    // NoRole keeps the widget's own background and sets only the text colours to black.
    if (background != QPalette::NoRole)
        p.setColor(background, colour);
    w->setPalette(p);
}

} // namespace

TskinSelectDlg::TskinSelectDlg(SkinManager& skins, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TskinSelectDlg>()), skins_(skins)
{
    PrepareDesign();
    ui->setupUi(this);
    ApplyDesign(this);
    SetFixedDialogFrame(this);
    setColours(ui->sLabel1, QPalette::NoRole, {});
    setColours(ui->activeSkinNameLabel, QPalette::NoRole, {});
    setColours(ui->skinListBox, QPalette::Base, QColor(245, 245, 245));

    connect(ui->OKBtn, &QPushButton::clicked, this, &TskinSelectDlg::OKBtnClick);
    connect(ui->CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    ui->OKBtn->setFocus();

    FormCreate();
}

TskinSelectDlg::~TskinSelectDlg() = default;

void TskinSelectDlg::FormCreate()
{
    QStringList names;
    skins_.GetSkinNames(names);
    ui->skinListBox->clear();
    for (const QString& name : names) {
        auto* item = new QListWidgetItem(name, ui->skinListBox);
        // Each item is its text's advance plus 8 pixels wide and ItemHeight tall.
        const int width = ui->skinListBox->fontMetrics().horizontalAdvance(name) + 8;
        item->setSizeHint(QSize(width, ItemHeight));
    }
    // With no current row and no selection, OK without a pick changes nothing.
    ui->skinListBox->setCurrentRow(-1);
    ui->skinListBox->clearSelection();
}

void TskinSelectDlg::FormShow() { ui->activeSkinNameLabel->setText(skins_.skinName()); }

void TskinSelectDlg::OKBtnClick()
{
    const auto selected = ui->skinListBox->selectedItems();
    try {
        if (!selected.isEmpty())
            skins_.setSkinName(selected.first()->text());
    } catch (...) {
        accept();
        // A failing setSkinName still closes the dialog, then the exception goes on to the caller.
        throw;
    }
    accept();
}

void TskinSelectDlg::showEvent(QShowEvent* event)
{
    FormShow();
    // Centred before QDialog::showEvent runs, so the dialog is placed before it appears.
    centreOnScreen();
    QDialog::showEvent(event);
}

void TskinSelectDlg::centreOnScreen()
{
    const QScreen* s = screen();
    if (!s)
        return;
    QRect frame = frameGeometry();
    // The outer frame, not the client area, is centred on the screen's available area.
    frame.moveCenter(s->availableGeometry().center());
    move(frame.topLeft());
}

} // namespace lumo

#include "ui/TMessageForm.h"

#include "ui/Design.h"
#include "ui/KeyPreview.h"
#include "ui/Messages.h"
#include "ui_TMessageForm.h"

namespace lumo {

TMessageForm::TMessageForm(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TMessageForm>())
{
    PrepareDesign();
    ui->setupUi(this);
    ApplyDesign(this);
    // The design gives the outer size, 329 x 79; the .ui holds that less a usual title bar and
    // border. A window's position is its frame's.
    SetFixedDialogFrame(this);
    move(586, 370);
    new KeyPreview(this, Qt::Key_F1, [this] { FormKeyUp(); });
}

TMessageForm::~TMessageForm() = default;

void TMessageForm::setCaption(const QString& caption) { setWindowTitle(caption); }

void TMessageForm::setLabelText(const QString& text)
{
    ui->Lbl->setText(text);
    ui->Lbl->resize(ui->Lbl->sizeHint());
    // The search sleeps right after naming the port: paint it now, or it would not show.
    if (isVisible())
        ui->Lbl->repaint();
}

void TMessageForm::showSearch()
{
    show();
    raise();
    activateWindow();
}

QString TMessageForm::labelText() const { return ui->Lbl->text(); }

void TMessageForm::FormKeyUp()
{
    ShowMessage(QStringLiteral(
        "Идёт процесс обнаружения устройства, пожалуйста, дождитесь его окончания!"));
}

} // namespace lumo

#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TskinSelectDlg;
}

namespace lumo {

class SkinManager;

// The skin dialog "Оформление": lists the skins once, when it is created, and applies the one
// selected when "Установить" is pressed.
class TskinSelectDlg : public QDialog {
    Q_OBJECT
public:
    // Fills the list (FormCreate).
    explicit TskinSelectDlg(SkinManager& skins, QWidget* parent = nullptr);
    ~TskinSelectDlg() override;

    // Each showing: the skin in use into the label.
    void FormShow();
    // Closes the dialog with OK, after applying the selected skin if there is one.
    void OKBtnClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void centreOnScreen();

    std::unique_ptr<Ui::TskinSelectDlg> ui;
    SkinManager& skins_;
};

} // namespace lumo

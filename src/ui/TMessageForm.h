#pragma once

#include "session/DeviceSearch.h"

#include <QString>
#include <QWidget>

#include <memory>

namespace Ui {
class TMessageForm;
}

namespace lumo {

// The small non-modal window that tells the operator a device search is running. Closing it
// only hides it.
class TMessageForm : public QWidget, public SearchWindow {
    Q_OBJECT
public:
    explicit TMessageForm(QWidget* parent = nullptr);
    ~TMessageForm() override;

    void setCaption(const QString& caption) override;
    void setLabel(const QString& text) override { setLabelText(text); }
    void showSearch() override;
    void hideSearch() override { hide(); }
    // Sets the text of Lbl, which keeps the size of its text.
    void setLabelText(const QString& text);
    QString labelText() const;

    // F1 released, whatever modifier keys are held.
    void FormKeyUp();

private:
    std::unique_ptr<Ui::TMessageForm> ui;
};

} // namespace lumo

#pragma once

#include "poll/View.h"

#include <QHash>

#include <functional>

namespace lumo::cli {

// The controls of the main window as plain values: what the core shows is kept, not drawn. No
// change handler runs on a text change: those of the window only set editing flags that the
// reply handler clears again, and the command line runs the commands itself.
class CliView : public View {
public:
    QString text(Control c) const override { return texts_.value(c); }
    void setText(Control c, const QString& text) override;
    int indicator() const override { return indicator_; }
    void setIndicator(int image) override { indicator_ = image; }
    void setPortNames(const QStringList&) override {}
    void setInputModes(const QStringList& items) override { inputModes_ = items; }
    void setInputModeIndex(int index) override { inputModeIndex_ = index; }
    void showMessage(const QString& text) override { messages_ << text; }

    QStringList inputModes() const { return inputModes_; }
    int inputModeIndex() const { return inputModeIndex_; }
    QStringList messages() const { return messages_; }
    void clearMessages() { messages_.clear(); }

    // Called for every text the core sets (also an unchanged one): a reply has been shown.
    void setOnShow(std::function<void(Control)> onShow) { onShow_ = std::move(onShow); }

private:
    QHash<Control, QString> texts_;
    int indicator_ = IndicatorRed;
    QStringList inputModes_;
    int inputModeIndex_ = -1;
    QStringList messages_;
    std::function<void(Control)> onShow_;
};

} // namespace lumo::cli

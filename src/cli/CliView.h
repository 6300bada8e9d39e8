#pragma once

#include "poll/View.h"

#include <QHash>

namespace lumo::cli {

// The controls of the main window as plain values: what the core shows is kept, not drawn. No
// change handler runs on a text change: the command line runs the commands itself, with the
// values it was given.
class CliView : public View {
public:
    QString text(Control c) const override { return texts_.value(c); }
    void setText(Control c, const QString& text) override { texts_[c] = text; }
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

private:
    QHash<Control, QString> texts_;
    int indicator_ = IndicatorRed;
    QStringList inputModes_;
    int inputModeIndex_ = -1;
    QStringList messages_;
};

} // namespace lumo::cli

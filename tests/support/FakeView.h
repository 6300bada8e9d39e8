/*
 * Declares a view double that keeps everything shown in public fields for tests to read back and
 * seed. The only behaviour it adds is that a real text change calls the control's registered
 * handler.
 */
#pragma once

#include "poll/View.h"

#include <QHash>
#include <QList>

#include <functional>

namespace lumo::test {

// Records what the code shows; a real text change runs the control's change handler, if set.
class FakeView : public View {
public:
    QString text(Control c) const override { return texts.value(c); }
    void setText(Control c, const QString& text) override;
    int indicator() const override { return image; }
    void setIndicator(int i) override { image = i; }
    void setPortNames(const QStringList& names) override { portNames = names; }
    void setInputModes(const QStringList& items) override;
    void setInputModeIndex(int index) override;
    QStringList shownInputModes() const override { return inputModes; }
    int shownInputModeIndex() const override { return inputModeIndex; }
    void showMessage(const QString& text) override { messages << text; }
    void showStatus(const QString& text) override { status = text; }
    // A non-empty problem also becomes the status. An empty one clears only that control's entry
    // and leaves the status as it was.
    void showProblem(Control c, const QString& text) override
    {
        problems[c] = text;
        if (!text.isEmpty())
            status = text;
    }

    QHash<Control, QString> texts;
    QHash<Control, std::function<void()>> onChange;
    // Shows the red indicator until setIndicator is called.
    int image = IndicatorRed;
    QStringList portNames;
    QStringList inputModes;
    // -1 means no mode is selected. Each new list of modes sets it back to -1.
    int inputModeIndex = -1;
    QStringList messages;
    QString status;
    QHash<Control, QString> problems;
    QList<Control> changes; // every real text change, in order
};

} // namespace lumo::test

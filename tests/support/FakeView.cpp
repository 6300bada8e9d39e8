/*
 * A text change is recorded and runs its handler unless the control already holds that text.
 * Setting an unset control to empty still counts as a change.
 */
#include "support/FakeView.h"

namespace lumo::test {

void FakeView::setText(Control c, const QString& text)
{
    if (texts.value(c) == text && texts.contains(c))
        return;
    texts[c] = text;
    changes << c;
    if (auto f = onChange.value(c))
        f();
}

void FakeView::setInputModes(const QStringList& items)
{
    inputModes = items;
    inputModeIndex = -1;
}

void FakeView::setInputModeIndex(int index)
{
    inputModeIndex = (index >= 0 && index < inputModes.size()) ? index : -1;
}

} // namespace lumo::test

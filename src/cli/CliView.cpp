/*
 * Keeps each control's text and passes the control to any show callback.
 */
#include "cli/CliView.h"

namespace lumo::cli {

void CliView::setText(Control c, const QString& text)
{
    texts_[c] = text;
    if (onShow_)
        onShow_(c);
}

} // namespace lumo::cli

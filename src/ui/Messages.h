#pragma once

#include <QString>

#include <functional>

class QMessageBox;

namespace lumo {

// The application title: the caption of every message box.
inline QString AppTitle() { return QStringLiteral("ЛУМО 4-20"); }

// The plain message box: the text alone, the application title as caption, no icon, one OK
// button; modal, returns when it is closed.
void ShowMessage(const QString& text);

// Tests: the hook gets the prepared box in place of its being shown. An empty hook shows boxes
// again. Returns the hook it replaces.
using MessageBoxHook = std::function<void(QMessageBox& box)>;
MessageBoxHook setMessageBoxHook(MessageBoxHook hook);

} // namespace lumo

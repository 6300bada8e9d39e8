#pragma once

#include <QIcon>

class QWidget;

namespace lumo {

// Makes the window designs usable here: registers the images and maps the design's font faces to
// fonts this system has ("MS Sans Serif" and "Arial" to the metric-compatible Liberation Sans).
// Safe to call more than once.
void PrepareDesign();

// Applies what a .ui file cannot state: the design's font heights in pixels (the dynamic property
// "fontPixelSize" of a widget that has its own font; the others take their parent's), then sizes
// every label whose "autoSize" property is set to its text, keeping its top-left corner, now and
// whenever its font or style changes.
void ApplyDesign(QWidget* root);

// A secondary window's frame: fixed at its designed size, title bar with the system menu and the
// close box only.
void SetFixedDialogFrame(QWidget* window);

// A view window's frame (the traffic window, the chart): an ordinary top-level window, not a
// dialog, so that the window manager keeps it above no other window and the main window can come
// in front of it; resizable, title bar with the system menu, the minimize, maximize and close box,
// and the tool's icon.
void SetViewWindowFrame(QWidget* window);

QIcon AppIcon();

} // namespace lumo

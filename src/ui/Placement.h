#pragma once

#include <QList>
#include <QRect>
#include <QSize>

class QWidget;

namespace lumo {

// Where windows go on the screen. The rectangles are frames (title bar and border included), in
// the screen's logical pixels.

// The frame moved as little as needed to lie within `screen`; one larger than the screen keeps its
// size and shows its top-left corner.
QRect KeptOnScreen(QRect frame, const QRect& screen);

// A frame for a window beside `anchor`: to its right, else to its left, else below, else above,
// the first side where the window fits at `preferred` size, or else shrunk towards `minimum`, and
// where it covers none of `taken` (the other windows already beside it) if such a side exists.
// When no side has room for even the minimum size, it takes its minimum size where it hides least
// of the anchor's upper half (the main window's menu and first controls), kept on the screen.
QRect PlacedBeside(QSize preferred, QSize minimum, const QRect& anchor, const QRect& screen,
                   const QList<QRect>& taken = {});

// Moves the window's frame onto its screen each time it is shown (and, for a window of fixed size,
// each time its size changes, as when a skin changes its fonts): at its own position when that
// fits, else the least move that makes it fit.
void KeepOnScreen(QWidget* window);

// Opens `window` beside `anchor` the first time; later it opens where the operator left it, kept
// on the screen. Other windows of the application already shown are not covered where there is
// room elsewhere.
void ShowBeside(QWidget* window, QWidget* anchor);

} // namespace lumo

#include "ui/Placement.h"

#include <QApplication>
#include <QEvent>
#include <QMargins>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace lumo {

namespace {

// Between a window and the one it opens beside.
constexpr int Gap = 6;

QRect ScreenArea(const QWidget* window)
{
    QScreen* screen = QGuiApplication::screenAt(window->frameGeometry().center());
    if (!screen)
        screen = window->screen();
    return screen ? screen->availableGeometry() : QRect();
}

// The title bar and border around the window's client area. Unknown until the window manager has
// framed the window once: then those of another framed window of ours stand in for them.
QMargins FrameMargins(const QWidget* window)
{
    const auto of = [](const QWidget* w) {
        const QRect f = w->frameGeometry(), g = w->geometry();
        return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(),
                        f.bottom() - g.bottom());
    };
    QMargins m = of(window);
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (m.isNull() && other != window && other->isVisible())
            m = of(other);
    return m;
}

void Fit(QWidget* window)
{
    const QRect screen = ScreenArea(window);
    if (screen.isEmpty())
        return;
    // The frame's top-left corner is where the window was put; its size may still be unknown.
    QRect frame = window->frameGeometry();
    if (frame == window->geometry())
        frame.setSize(frame.size().grownBy(FrameMargins(window)));
    const QRect fitted = KeptOnScreen(frame, screen);
    if (fitted.topLeft() != frame.topLeft())
        window->move(fitted.topLeft());
}

class OnScreen : public QObject {
public:
    explicit OnScreen(QWidget* window) : QObject(window), window_(window) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        const bool fixed = window_->minimumSize() == window_->maximumSize();
        if (event->type() == QEvent::Show ||
            (fixed && event->type() == QEvent::Resize && window_->isVisible())) {
            Fit(window_);
            // Once the window manager has put its frame around the window, the frame counts too.
            QTimer::singleShot(250, this, [this] {
                if (window_->isVisible())
                    Fit(window_);
            });
        }
        return false;
    }

private:
    QWidget* window_;
};

QList<QRect> OtherWindows(const QWidget* window, const QWidget* anchor)
{
    QList<QRect> taken;
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        const auto type = w->windowType();
        if (w != window && w != anchor && w->isVisible() &&
            (type == Qt::Window || type == Qt::Dialog))
            taken << w->frameGeometry();
    }
    return taken;
}

enum Side { Right, Left, Below, Above };

// The part of the screen on that side of the anchor.
QRect Room(Side side, const QRect& anchor, QRect screen)
{
    switch (side) {
    case Right:
        screen.setLeft(anchor.right() + 1 + Gap);
        break;
    case Left:
        screen.setRight(anchor.left() - 1 - Gap);
        break;
    case Below:
        screen.setTop(anchor.bottom() + 1 + Gap);
        break;
    case Above:
        screen.setBottom(anchor.top() - 1 - Gap);
        break;
    }
    return screen;
}

// A frame of that size against that side of the anchor, level with its top or its left edge.
QRect Adjacent(Side side, QSize size, const QRect& anchor)
{
    QRect frame(QPoint(), size);
    switch (side) {
    case Right:
        frame.moveTopLeft({anchor.right() + 1 + Gap, anchor.top()});
        break;
    case Left:
        frame.moveTopRight({anchor.left() - 1 - Gap, anchor.top()});
        break;
    case Below:
        frame.moveTopLeft({anchor.left(), anchor.bottom() + 1 + Gap});
        break;
    case Above:
        frame.moveBottomLeft({anchor.left(), anchor.top() - 1 - Gap});
        break;
    }
    return frame;
}

qint64 Area(const QRect& r) { return r.isEmpty() ? 0 : qint64(r.width()) * r.height(); }

} // namespace

QRect KeptOnScreen(QRect frame, const QRect& screen)
{
    if (frame.right() > screen.right())
        frame.moveRight(screen.right());
    if (frame.bottom() > screen.bottom())
        frame.moveBottom(screen.bottom());
    if (frame.left() < screen.left())
        frame.moveLeft(screen.left());
    if (frame.top() < screen.top())
        frame.moveTop(screen.top());
    return frame;
}

QRect PlacedBeside(QSize preferred, QSize minimum, const QRect& anchor, const QRect& screen,
                   const QList<QRect>& taken)
{
    QRect best;
    int bestRank = 4;
    for (const Side side : {Right, Left, Below, Above}) {
        const QRect room = Room(side, anchor, screen);
        const QSize size = preferred.boundedTo(room.size());
        if (room.isEmpty() || size.width() < minimum.width() || size.height() < minimum.height())
            continue;
        const QRect frame = KeptOnScreen(Adjacent(side, size, anchor), room);
        bool covers = false;
        for (const QRect& other : taken)
            covers = covers || frame.intersects(other);
        const int rank = (covers ? 2 : 0) + (size != preferred ? 1 : 0);
        if (rank < bestRank) {
            best = frame;
            bestRank = rank;
        }
    }
    if (bestRank < 4)
        return best;

    // No side has room: the minimum size, where it hides least of the anchor's upper half (the
    // menu and the first controls of the main window), then of the rest of it and of the others.
    const QSize size = minimum.boundedTo(screen.size());
    const QRect top(anchor.topLeft(), QSize(anchor.width(), anchor.height() / 2));
    qint64 bestCost = -1;
    for (const Side side : {Below, Right, Left, Above}) {
        const QRect frame = KeptOnScreen(Adjacent(side, size, anchor), screen);
        qint64 cost = 4 * Area(frame & top) + Area(frame & anchor);
        for (const QRect& other : taken)
            cost += Area(frame & other);
        if (bestCost < 0 || cost < bestCost) {
            best = frame;
            bestCost = cost;
        }
    }
    return best;
}

void KeepOnScreen(QWidget* window)
{
    if (window->property("lumoKeptOnScreen").toBool())
        return;
    window->setProperty("lumoKeptOnScreen", true);
    window->installEventFilter(new OnScreen(window));
}

void ShowBeside(QWidget* window, QWidget* anchor)
{
    KeepOnScreen(window);
    if (!window->property("lumoPlaced").toBool() && anchor && anchor->isVisible()) {
        window->setProperty("lumoPlaced", true);
        const QMargins m = FrameMargins(anchor);
        const QRect frame =
            PlacedBeside(window->size().grownBy(m), window->minimumSize().grownBy(m),
                         anchor->frameGeometry(), ScreenArea(anchor), OtherWindows(window, anchor));
        window->resize(frame.size().shrunkBy(m));
        window->move(frame.topLeft());
    }
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace lumo

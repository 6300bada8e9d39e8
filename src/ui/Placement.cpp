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
    enum Side { Right, Left, Below, Above };
    QRect best;
    int bestRank = 4;
    for (const Side side : {Right, Left, Below, Above}) {
        QRect room = screen;
        switch (side) {
        case Right:
            room.setLeft(anchor.right() + 1 + Gap);
            break;
        case Left:
            room.setRight(anchor.left() - 1 - Gap);
            break;
        case Below:
            room.setTop(anchor.bottom() + 1 + Gap);
            break;
        case Above:
            room.setBottom(anchor.top() - 1 - Gap);
            break;
        }
        const QSize size = preferred.boundedTo(room.size());
        if (room.isEmpty() || size.width() < minimum.width() || size.height() < minimum.height())
            continue;
        QRect frame(QPoint(), size);
        switch (side) {
        case Right:
            frame.moveTopLeft({room.left(), anchor.top()});
            break;
        case Left:
            frame.moveTopRight({room.right(), anchor.top()});
            break;
        case Below:
            frame.moveTopLeft({anchor.left(), room.top()});
            break;
        case Above:
            frame.moveBottomLeft({anchor.left(), room.bottom()});
            break;
        }
        frame = KeptOnScreen(frame, room);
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
    const QSize size = preferred.boundedTo(screen.size()).expandedTo(minimum);
    return KeptOnScreen(QRect(QPoint(anchor.right() + 1 + Gap, anchor.top()), size), screen);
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

/*
 * Catches each release of one key aimed at the given window or any widget in it, runs the callback
 * and consumes the event; auto-repeat releases, other windows and a destroyed window pass through.
 */
#include "ui/KeyPreview.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace lumo {

KeyPreview::KeyPreview(QWidget* window, int key, std::function<void()> onRelease)
    : QObject(window), window_(window), key_(key), onRelease_(std::move(onRelease))
{
    // Filtering on the application lets the release be seen before the focused control gets it.
    QCoreApplication::instance()->installEventFilter(this);
}

bool KeyPreview::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyRelease || !watched->isWidgetType() || !window_)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != key_ || key->isAutoRepeat())
        return false;
    if (static_cast<QWidget*>(watched)->window() != window_)
        return false;
    onRelease_();
    return true;
}

} // namespace lumo

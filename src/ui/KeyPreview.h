#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace lumo {

// Key preview for one window: sees every release of a key meant for that window or any of its
// controls before the control does. Used for F1, which the windows answer whatever modifier keys
// are held; the key is consumed. Releases of an auto-repeating key are ignored: only the real
// release counts.
class KeyPreview : public QObject {
public:
    KeyPreview(QWidget* window, int key, std::function<void()> onRelease);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    int key_;
    std::function<void()> onRelease_;
};

} // namespace lumo

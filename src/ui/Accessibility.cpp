#include "ui/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>
#include <QLabel>

namespace lumo {

namespace {

// A plain container (a panel) that lists only the children that are not hidden.
class ShownChildren : public QAccessibleWidget {
public:
    explicit ShownChildren(QWidget* w) : QAccessibleWidget(w) {}

    int childCount() const override { return int(shown().size()); }

    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> widgets = shown();
        if (index < 0 || index >= widgets.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(widgets.at(index));
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child)
            return -1;
        return int(shown().indexOf(qobject_cast<QWidget*>(child->object())));
    }

private:
    QList<QWidget*> shown() const
    {
        QList<QWidget*> widgets;
        for (QObject* o : widget()->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (w && !w->isWindow() && !w->isHidden())
                widgets << w;
        }
        return widgets;
    }
};

// A label that shows a value under a name of its own: the name says what it is, the text is the
// value shown.
class NamedValue : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit NamedValue(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return shownText();
        return QAccessibleWidget::text(t);
    }

    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override
    {
        const QString s = shownText();
        if (end < 0 || end > s.size())
            end = int(s.size());
        start = qBound(0, start, end);
        return s.mid(start, end - start);
    }
    int characterCount() const override { return int(shownText().size()); }
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override
    {
        *start = 0;
        *end = characterCount();
        return QString();
    }

private:
    QString shownText() const { return static_cast<QLabel*>(widget())->text(); }
};

QAccessibleInterface* Factory(const QString& className, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("QLabel") && !widget->accessibleName().isEmpty())
        return new NamedValue(static_cast<QLabel*>(widget));
    if (className == QLatin1String("QFrame")) {
        for (QObject* o : widget->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (w && !w->isWindow() && w->isHidden())
                return new ShownChildren(widget);
        }
    }
    return nullptr;
}

} // namespace

void InstallAccessibility() { QAccessible::installFactory(Factory); }

} // namespace lumo

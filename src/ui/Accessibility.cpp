#include "ui/Accessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>

namespace lumo {

namespace {

// A widget whose accessible children are a list of its own choosing (`listed`), in that order.
class ListedChildren : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;

    int childCount() const override { return int(listed().size()); }

    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> widgets = listed();
        if (index < 0 || index >= widgets.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(widgets.at(index));
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child)
            return -1;
        return int(listed().indexOf(qobject_cast<QWidget*>(child->object())));
    }

protected:
    virtual QList<QWidget*> listed() const = 0;
};

// A plain container (a panel) that lists only the children that are not hidden.
class ShownChildren : public ListedChildren {
public:
    explicit ShownChildren(QWidget* w) : ListedChildren(w) {}

protected:
    QList<QWidget*> listed() const override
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

// A text that shows a value under a name of its own (a reading): the name says what it is, the
// text it shows (its "text" property) is the value and the accessible text.
class NamedValue : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit NamedValue(QWidget* w) : QAccessibleWidget(w, QAccessible::StaticText) {}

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
    QString shownText() const { return widget()->property("text").toString(); }
};

// A combo box named by its caption, with the text it shows as its value. (Qt on Linux names a
// combo box by its current text, so that a port box would be called "/dev/ttyUSB0".) Its
// children are Qt's own: the drop-down list and, when it is editable, the line edit.
class NamedComboBox : public ListedChildren {
public:
    explicit NamedComboBox(QComboBox* box) : ListedChildren(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return box()->isEditable() && box()->lineEdit() ? box()->lineEdit()->text()
                                                            : box()->currentText();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = box()->view() && box()->view()->isVisible();
        s.editable = box()->isEditable();
        return s;
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }

    void doAction(const QString& name) override
    {
        if (name != showMenuAction() && name != pressAction())
            return;
        if (box()->view() && box()->view()->isVisible())
            box()->hidePopup();
        else
            box()->showPopup();
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

protected:
    QList<QWidget*> listed() const override
    {
        QList<QWidget*> widgets;
        if (box()->view())
            widgets << box()->view();
        if (box()->isEditable() && box()->lineEdit())
            widgets << box()->lineEdit();
        return widgets;
    }

private:
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* Factory(const QString& className, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget || !object->isWidgetType())
        return nullptr;
    const bool named = !widget->accessibleName().isEmpty();
    if (named && (className == QLatin1String("QLabel") || widget->property(ReadingProperty).toBool()))
        return new NamedValue(widget);
    if (named && className == QLatin1String("QComboBox"))
        return new NamedComboBox(static_cast<QComboBox*>(widget));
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

void MarkAsReading(QWidget* widget) { widget->setProperty(ReadingProperty, true); }

} // namespace lumo

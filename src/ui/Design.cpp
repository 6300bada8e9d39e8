#include "ui/Design.h"

#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QMetaObject>
#include <QWidget>

static void initDesignResources() { Q_INIT_RESOURCE(lumo); }

namespace lumo {

void PrepareDesign()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    initDesignResources();
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
}

namespace {

// Keeps a label at the size of its text when a skin or a font change alters how the text
// measures. The resize waits until the label has taken the change in.
class AutoSize : public QObject {
public:
    explicit AutoSize(QLabel* label) : QObject(label), label_(label) {}

    static void fit(QLabel* label)
    {
        label->ensurePolished();
        label->resize(label->sizeHint());
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        const auto t = event->type();
        if (t == QEvent::FontChange || t == QEvent::StyleChange)
            QMetaObject::invokeMethod(
                this, [this] { fit(label_); }, Qt::QueuedConnection);
        return false;
    }

private:
    QLabel* label_;
};

// Gives every control its design font: its own (the face set in the .ui, at the height of its
// "fontPixelSize"), or else the design font of the nearest enclosing widget that has one. Each
// control gets its font set on itself rather than through inheritance: a style sheet in force may
// have fixed a control's font while the .ui was being set up, and such a control no longer
// follows its parent's font.
void applyFonts(QWidget* w, const QFont* inherited)
{
    QFont design;
    const int px = w->property("fontPixelSize").toInt();
    if (px > 0) {
        design = w->font();
        design.setPixelSize(px);
    } else if (inherited) {
        design = *inherited;
    }
    const bool hasDesign = px > 0 || inherited;
    if (hasDesign)
        w->setFont(design);
    for (QObject* child : w->children()) {
        auto* c = qobject_cast<QWidget*>(child);
        if (c && !c->isWindow())
            applyFonts(c, hasDesign ? &design : nullptr);
    }
}

} // namespace

void ApplyDesign(QWidget* root)
{
    applyFonts(root, nullptr);
    const auto labels = root->findChildren<QLabel*>();
    for (QLabel* l : labels) {
        if (!l->property("autoSize").toBool())
            continue;
        AutoSize::fit(l);
        if (l->property("autoSizeWatched").toBool())
            continue;
        l->setProperty("autoSizeWatched", true);
        l->installEventFilter(new AutoSize(l));
    }
}

QIcon AppIcon()
{
    QIcon icon;
    for (const char* size : {"16", "32", "64", "256"})
        icon.addFile(QStringLiteral(":/images/lumo%1.png").arg(QLatin1String(size)));
    return icon;
}

void SetFixedDialogFrame(QWidget* window)
{
    window->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    window->setFixedSize(window->size());
}

void SetViewWindowFrame(QWidget* window)
{
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    window->setWindowIcon(AppIcon());
}

} // namespace lumo

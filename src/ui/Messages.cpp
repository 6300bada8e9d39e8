#include "ui/Messages.h"

#include <QLoggingCategory>
#include <QMessageBox>

#include <utility>

// QT_LOGGING_RULES="lumo.messages.info=true" prints the text of every message box as it is shown:
// what a script or a test that cannot see the screen needs to know what the window said.
Q_LOGGING_CATEGORY(lcMessages, "lumo.messages", QtWarningMsg)

namespace lumo {

namespace {

MessageBoxHook& hook()
{
    static MessageBoxHook h;
    return h;
}

} // namespace

void ShowMessage(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, AppTitle(), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    qCInfo(lcMessages).noquote() << text;
    if (hook())
        hook()(box);
    else
        box.exec();
}

MessageBoxHook setMessageBoxHook(MessageBoxHook h) { return std::exchange(hook(), std::move(h)); }

} // namespace lumo

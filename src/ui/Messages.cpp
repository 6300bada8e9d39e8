#include "ui/Messages.h"

#include <QMessageBox>

#include <utility>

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
    if (hook())
        hook()(box);
    else
        box.exec();
}

MessageBoxHook setMessageBoxHook(MessageBoxHook h) { return std::exchange(hook(), std::move(h)); }

} // namespace lumo

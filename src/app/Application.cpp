#include "app/Application.h"

#include "ui/Design.h"
#include "ui/Messages.h"

namespace lumo {

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    PrepareDesign();
    setWindowIcon(AppIcon());
    // The main window's closing ends the program, whatever other window is still shown.
    setQuitOnLastWindowClosed(false);
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ReportError(e);
    } catch (...) {
        ReportUnknownError();
    }
    return false;
}

void ReportError(const std::exception& error) { ShowMessage(QString::fromUtf8(error.what())); }

void ReportUnknownError() { ShowMessage(QStringLiteral("Неизвестная ошибка.")); }

} // namespace lumo

#include "app/Application.h"

#include "ui/Design.h"
#include "ui/Messages.h"

namespace lumo {

namespace {
const char* const NoGlib = "QT_NO_GLIB";
}

bool Application::eventLoopChosen_ = false;

// Runs before QApplication's constructor, which makes the event loop.
int& Application::ChooseEventLoop(int& argc)
{
    eventLoopChosen_ = !qEnvironmentVariableIsSet(NoGlib);
    if (eventLoopChosen_)
        qputenv(NoGlib, "1");
    return argc;
}

Application::Application(int& argc, char** argv) : QApplication(ChooseEventLoop(argc), argv)
{
    if (eventLoopChosen_)
        qunsetenv(NoGlib);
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

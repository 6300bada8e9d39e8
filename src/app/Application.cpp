/*
 * Sets up the Qt application object. The GLib choice is made by a static helper evaluated as the
 * constructor's argument, so the environment is changed before QApplication creates its event
 * loop, and the constructor body restores it. Exceptions escaping event handlers become message
 * boxes, and Qt's Russian catalogues are loaded when present.
 */
#include "app/Application.h"

#include "ui/Design.h"
#include "ui/Messages.h"

#include <QLibraryInfo>
#include <QTranslator>

namespace lumo {

namespace {
const char* const NoGlib = "QT_NO_GLIB";
}

// True only when this process set QT_NO_GLIB itself, so only then is it removed again.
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
    InstallQtTranslations(*this);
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
    // After an error the event counts as not handled.
    return false;
}

int InstallQtTranslations(QCoreApplication& app)
{
    int installed = 0;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char* catalogue : {"qtbase_ru", "qtserialport_ru"}) {
        // Parented to app, so an installed translator lives as long as the application; one that
        // fails to load or install is deleted at once.
        auto* translator = new QTranslator(&app);
        if (translator->load(QLatin1String(catalogue), folder) &&
            QCoreApplication::installTranslator(translator))
            ++installed;
        else
            delete translator;
    }
    return installed;
}

void ReportError(const std::exception& error) { ShowMessage(QString::fromUtf8(error.what())); }

void ReportUnknownError() { ShowMessage(QStringLiteral("Неизвестная ошибка.")); }

} // namespace lumo

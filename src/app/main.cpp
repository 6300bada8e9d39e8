#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/StartUp.h"
#include "app/TForm1.h"
#include "ui/Accessibility.h"

int main(int argc, char** argv)
{
    const lumo::CommandLine commandLine = lumo::ParseCommandLine(argc, argv);
    if (commandLine.action != lumo::CommandLine::Action::Run)
        return lumo::ReportCommandLine(commandLine);
    lumo::Application app(argc, argv);
    lumo::InstallAccessibility();
    try {
        lumo::StartUp windows(app.arguments());
        QObject::connect(windows.Form1.get(), &lumo::TForm1::closed, &app, &QCoreApplication::quit);
        windows.Form1->showWhenInitialised();
        app.exec();
    } catch (const std::exception& e) {
        lumo::ReportError(e);
    } catch (...) {
        lumo::ReportUnknownError();
    }
    return 0;
}

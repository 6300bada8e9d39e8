#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/StartUp.h"
#include "app/TForm1.h"
#include "platform/EndSignals.h"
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
        // A signal to end closes the main window as the operator would: the port closes (its
        // lock file goes with it) and a recording ends whole.
        lumo::TForm1* form = windows.Form1.get();
        lumo::platform::CatchEndSignals([form] { form->close(); });
        windows.Form1->showWhenInitialised();
        app.exec();
        lumo::platform::CatchEndSignals({});
    } catch (const std::exception& e) {
        lumo::ReportError(e);
    } catch (...) {
        lumo::ReportUnknownError();
    }
    return 0;
}

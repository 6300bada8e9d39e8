#pragma once

#include <QApplication>

#include <exception>

namespace lumo {

// The application object. An error that escapes an event handler is shown in the plain message
// box and the program goes on with the next event.
//
// It runs on Qt's own event loop rather than GLib's, which spends more instructions and system
// calls on each request of the poll cycle. QT_NO_GLIB set in the environment, even to nothing,
// decides instead (empty: GLib's); either way the environment is left as it was found, so that
// programs started from the tool do not inherit the choice.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

private:
    static int& ChooseEventLoop(int& argc);
    static bool eventLoopChosen_;
};

// Qt's own texts in Russian, as the rest of the interface: the file dialogs with their prompts, the
// standard buttons, the texts of Qt's errors. The translations come with the distribution's Qt
// (Debian's qt6-translations-l10n); without them those texts stay English. Returns how many
// catalogues were installed.
int InstallQtTranslations(QCoreApplication& app);

// The default error report: the error's text in the plain message box.
void ReportError(const std::exception& error);
void ReportUnknownError();

} // namespace lumo

#pragma once

#include <QApplication>

#include <exception>

namespace lumo {

// The application object. An error that escapes an event handler is shown in the plain message
// box and the program goes on with the next event.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

// The default error report: the error's text in the plain message box.
void ReportError(const std::exception& error);
void ReportUnknownError();

} // namespace lumo

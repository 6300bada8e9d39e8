/*
 * Builds the main window, then does the rest in start-up order. It presets the port when the
 * arguments name one, creates the skin dialog, enables ControlsDeleteTimer and creates the message
 * window as a child of the main window.
 */
#include "app/StartUp.h"

#include "app/CommandLine.h"
#include "app/TForm1.h"
#include "ui/TMessageForm.h"
#include "ui/TskinSelectDlg.h"

namespace lumo {

StartUp::StartUp(const QStringList& arguments) : Form1(std::make_unique<TForm1>())
{
    const QString port = ParseCommandLine(arguments).port;
    if (!port.isEmpty())
        Form1->ComPort1.setPort(port);

    Form1->skinSelectDlg = new TskinSelectDlg(Form1->sSkinManager1, Form1.get());
    Form1->ControlsDeleteTimer.setEnabled(true);
    Form1->MessageForm = new TMessageForm(Form1.get());
}

StartUp::~StartUp() = default;

} // namespace lumo

#include "app/StartUp.h"

#include "app/TForm1.h"
#include "ui/TMessageForm.h"
#include "ui/TskinSelectDlg.h"

#include <QCommandLineParser>

namespace lumo {

StartUp::StartUp(const QStringList& arguments) : Form1(std::make_unique<TForm1>())
{
    QCommandLineParser parser;
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Serial port to use."),
                                  QStringLiteral("name"));
    parser.addOption(port);
    parser.parse(arguments);
    if (parser.isSet(port))
        Form1->ComPort1.setPort(parser.value(port));

    Form1->skinSelectDlg = new TskinSelectDlg(Form1->sSkinManager1, Form1.get());
    Form1->ControlsDeleteTimer.setEnabled(true);
    Form1->MessageForm = new TMessageForm(Form1.get());
}

StartUp::~StartUp() = default;

} // namespace lumo

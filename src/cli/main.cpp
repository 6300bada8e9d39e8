// lumo-cli: the transmitter from a terminal and from scripts.
#include "cli/CliCommands.h"
#include "cli/Exit.h"
#include "cli/JournalCommand.h"
#include "cli/Options.h"
#include "cli/Output.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <exception>

using namespace lumo::cli;

namespace {

int Failed(const Failure& f, bool json)
{
    PrintError(f.message);
    if (json) {
        QJsonObject r = f.result;
        r.insert("error", QJsonObject{{"code", f.code}, {"message", f.message}});
        PrintJson(r);
    }
    return f.code;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumo-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMO_VERSION));
    // Known before the options are checked, so that a usage error is reported in JSON too.
    bool json = QCoreApplication::arguments().contains(QStringLiteral("--json"));
    try {
        const Options options = ParseOptions(QCoreApplication::arguments());
        json = options.json;
        if (options.verbose) {
            // The link's own logging categories: every frame sent and received, port events.
            QLoggingCategory::setFilterRules(
                QStringLiteral("lumo.link.debug=true\nlumo.link.frames.debug=true"));
            qSetMessagePattern(QStringLiteral("%{time hh:mm:ss.zzz} %{message}"));
        }
        int code = ExitOk;
        if (options.help)
            PrintLine(HelpText().chopped(1));
        else if (options.version)
            PrintLine(QStringLiteral("lumo-cli " LUMO_VERSION));
        else
            code = RunCommand(options);
        // A result that never reached its reader is no success.
        if (!OutputFailure().isEmpty())
            throw Failure{
                ExitFile,
                QStringLiteral("стандартный вывод не записывается: %1").arg(OutputFailure())};
        // Nor is a change the journal does not hold, though the device has it.
        if (!JournalFailure().isEmpty())
            throw Failure{ExitJournal, JournalFailure()};
        return code;
    } catch (const Failure& f) {
        // A failure of its own keeps its code; the journal's is told beside it.
        if (f.code != ExitJournal && !JournalFailure().isEmpty())
            PrintError(JournalFailure());
        return Failed(f, json);
    } catch (const std::exception& e) {
        return Failed({ExitNoAnswer,
                       QStringLiteral("ошибка порта: %1").arg(QString::fromLocal8Bit(e.what()))},
                      json);
    }
}

// lumo-cli: the transmitter from a terminal and from scripts.
#include "cli/CliCommands.h"
#include "cli/Exit.h"
#include "cli/Options.h"
#include "cli/Output.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdio>
#include <exception>

using namespace lumo::cli;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumo-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMO_VERSION));
    try {
        const Options options = ParseOptions(QCoreApplication::arguments());
        if (options.help) {
            fputs(HelpText().toUtf8().constData(), stdout);
            return ExitOk;
        }
        if (options.version) {
            PrintLine(QStringLiteral("lumo-cli " LUMO_VERSION));
            return ExitOk;
        }
        if (options.verbose) {
            // The link's own logging categories: every frame sent and received, port events.
            QLoggingCategory::setFilterRules(
                QStringLiteral("lumo.link.debug=true\nlumo.link.frames.debug=true"));
            qSetMessagePattern(QStringLiteral("%{time hh:mm:ss.zzz} %{message}"));
        }
        return RunCommand(options);
    } catch (const Failure& f) {
        PrintError(f.message);
        return f.code;
    } catch (const std::exception& e) {
        PrintError(QStringLiteral("ошибка порта: %1").arg(QString::fromLocal8Bit(e.what())));
        return ExitNoAnswer;
    }
}

/*
 * Reads lumo-config's arguments with QCommandLineParser into a CommandLine value, then turns that
 * value into output and an exit code. Qt's own options are registered hidden, each with whether it
 * takes a value, so that they pass the parser instead of failing as unknown. After a parse error,
 * help comes first, then version, then a stray positional argument as an error, then --port.
 * ReportCommandLine prints the help, version or error text and returns 1 on an error, otherwise 0
 * only if stdout flushes without error.
 */
#include "app/CommandLine.h"

#include <QCommandLineParser>

#include <cstdio>

namespace lumo {

namespace {

// The options QGuiApplication and QApplication take out of the command line themselves, with
// whether they take a value. The parser only has to let them through.
struct QtOption {
    const char* name;
    bool value;
};
// Whether an option takes a value matters: registered without one, "-style fusion" would leave
// "fusion" as a positional argument, which is refused below.
constexpr QtOption QtOptions[] = {
    {"platform", true}, {"platformpluginpath", true}, {"platformtheme", true},
    {"plugin", true},   {"qwindowgeometry", true},    {"qwindowicon", true},
    {"qwindowtitle", true}, {"display", true},        {"geometry", true},
    {"style", true},    {"stylesheet", true},         {"session", true},
    {"reverse", false}, {"widgetcount", false},       {"nograb", false},
    {"dograb", false},  {"sync", false},              {"qmljsdebugger", true},
};

void Print(FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}

} // namespace

QString CommandLineHelp()
{
    return QStringLiteral(
        "Использование: lumo-config [--port ПОРТ]\n"
        "Настройка и проверка преобразователя ЛУМО 4-20 через последовательный порт.\n"
        "\n"
        "Параметры:\n"
        "  --port ПОРТ   порт в поле «Порт» (ttyUSB0 или /dev/ttyUSB0, или порт сервера\n"
        "                последовательных портов: socket://ХОСТ:ПОРТ, rfc2217://ХОСТ:ПОРТ);\n"
        "                открывается кнопкой «Подключиться»\n"
        "  -h, --help    эта справка\n"
        "  --version     версия\n"
        "\n"
        "Файл настроек: lumo-config.INI рядом с программой, если в её папку можно писать;\n"
        "иначе ~/.config/lumo-config/lumo-config.INI.\n"
        "Подробно: man lumo-config (на русском языке при русской локали; man -L ru lumo-config\n"
        "— при любой).\n");
}

CommandLine ParseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    // "-platform xcb" as Qt spells its options, not as the letters p, l, a, ...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // "port" takes a value, so both "--port ttyUSB0" and "--port=ttyUSB0" work, and with the
    // single-dash word mode "-port" as well.
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("name"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    parser.addOptions({port, help, version});
    for (const QtOption& q : QtOptions) {
        QCommandLineOption option(QString::fromLatin1(q.name));
        if (q.value)
            option.setValueName(QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    CommandLine result;
    if (!parser.parse(arguments)) {
        result.action = CommandLine::Action::Error;
        const QStringList unknown = parser.unknownOptionNames();
        // The dash is guessed from the name's length: a one-letter unknown name x is shown as
        // "-x", any longer one with "--".
        result.error = unknown.isEmpty()
                           ? QStringLiteral("ошибка в параметрах: %1").arg(parser.errorText())
                           : QStringLiteral("неизвестный параметр %1%2 (lumo-config --help)")
                                 .arg(unknown.first().size() == 1 ? "-" : "--", unknown.first());
        return result;
    }
    // Help and version are honoured even beside a stray positional argument; only a parse error
    // above takes precedence over them.
    if (parser.isSet(help)) {
        result.action = CommandLine::Action::Help;
    } else if (parser.isSet(version)) {
        result.action = CommandLine::Action::Version;
    } else if (!parser.positionalArguments().isEmpty()) {
        result.action = CommandLine::Action::Error;
        result.error = QStringLiteral("лишний аргумент «%1» (lumo-config --help)")
                           .arg(parser.positionalArguments().first());
    } else if (parser.isSet(port)) {
        result.port = parser.value(port);
    }
    return result;
}

CommandLine ParseCommandLine(int argc, char** argv)
{
    QStringList arguments;
    // argv[0] is kept, because QCommandLineParser takes the first entry as the program name.
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return ParseCommandLine(arguments);
}

int ReportCommandLine(const CommandLine& commandLine)
{
    switch (commandLine.action) {
    case CommandLine::Action::Run:
        // Run and a printed help or version both give 0, so the return value alone cannot tell
        // them apart; the action does.
        return 0;
    case CommandLine::Action::Help:
        Print(stdout, CommandLineHelp());
        break;
    case CommandLine::Action::Version:
        Print(stdout, QStringLiteral("lumo-config " LUMO_VERSION "\n"));
        break;
    case CommandLine::Action::Error:
        Print(stderr, QStringLiteral("lumo-config: %1\n").arg(commandLine.error));
        return 1;
    }
    // Help and version succeed only if their text left the buffer: a failed flush or a stream
    // error gives 1.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

} // namespace lumo

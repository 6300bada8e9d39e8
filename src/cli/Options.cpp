/*
 * Turns the argument list into a checked Options. Negative numbers are masked so that Qt's parser
 * keeps them as values, and the parser's errors are reworded. The command is looked up in the
 * command table, each option is refused for a command that does not take it, and numbers are
 * range-checked. Every problem throws Failure with ExitUsage. HelpText builds --help from the same
 * command table.
 */
#include "cli/Options.h"

#include "cli/CliCommands.h"
#include "cli/Exit.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <climits>

namespace lumo::cli {

namespace {

// Marks a negative number ("-3") so that the parser does not take it for an option; unmarked
// once parsed. The mark cannot occur in a command line typed by a person.
const QString NegativeMark = QStringLiteral("\x1f-");

QString Unmark(QString s)
{
    // Only the leading 0x1f goes; the minus stays, so a marked "-3" comes back as "-3".
    if (s.startsWith(NegativeMark))
        s.remove(0, 1);
    return s;
}

// Declared noreturn, so a call can end a branch; every usage error leaves through this throw.
[[noreturn]] void Usage(const QString& message) { throw Failure{ExitUsage, message}; }

int Number(const QString& option, const QString& text, int min, int max)
{
    bool ok = false;
    // Base 10 on the trimmed text: " 12 " gives 12, while "0x10" and "12ms" fail. The range
    // message quotes the text as typed, e.g. --address 300 against 1…255.
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok)
        Usage(QStringLiteral("--%1: «%2» не целое число").arg(option, text));
    if (value < min || value > max)
        Usage(QStringLiteral("--%1: %2 вне диапазона %3…%4").arg(option, text).arg(min).arg(max));
    return value;
}

} // namespace

const QList<int>& BaudRates()
{
    // The only rates --baud accepts, listed in this order when one is refused.
    static const QList<int> rates = {1200,  2400,   4800,   9600,   19200, 38400,
                                     57600, 115200, 230400, 460800, 921600};
    return rates;
}

Options ParseOptions(const QStringList& arguments)
{
    QStringList marked;
    for (const QString& a : arguments) {
        // "-3", "-.5", "-,5": numbers, not options.
        const bool fraction = a.size() > 2 &&
                              (a.at(1) == QLatin1Char('.') || a.at(1) == QLatin1Char(',')) &&
                              a.at(2).isDigit();
        const bool negative =
            a.size() > 1 && a.at(0) == QLatin1Char('-') && (a.at(1).isDigit() || fraction);
        // The first argument is the program name, which the parser skips, so it is never marked.
        // Others such as "-3" get QChar(0x1f) in front and reach the parser as values or
        // positional arguments.
        marked << (negative && !marked.isEmpty() ? QChar(0x1f) + a : a);
    }

    QCommandLineParser parser;
    const QCommandLineOption port(QStringList{"p", "port"}, QString(), "port");
    const QCommandLineOption baud("baud", QString(), "baud");
    const QCommandLineOption address("address", QString(), "n");
    const QCommandLineOption timeout("timeout-ms", QString(), "ms");
    const QCommandLineOption interval("interval", QString(), "ms");
    const QCommandLineOption count("count", QString(), "n");
    const QCommandLineOption csv("csv", QString(), "file");
    const QCommandLineOption dryRun("dry-run");
    const QCommandLineOption since("since", QString(), "time");
    const QCommandLineOption json("json");
    const QCommandLineOption verbose("verbose");
    const QCommandLineOption help(QStringList{"h", "help"});
    const QCommandLineOption version("version");
    parser.addOptions(
        {port, baud, address, timeout, interval, count, csv, dryRun, since, json, verbose, help,
         version});

    if (!parser.parse(marked)) {
        const QStringList unknown = parser.unknownOptionNames();
        // Unknown options are reported first, by name, with one dash for a single-letter name.
        if (!unknown.isEmpty()) {
            const QString name = unknown.first();
            Usage(QStringLiteral("неизвестный параметр %1%2")
                      .arg(name.size() == 1 ? "-" : "--", name));
        }
        // The parser's own texts are English; the two it gives besides unknown options:
        // "Missing value after '-p'." and "Unexpected value after '--json'.".
        static const QRegularExpression quoted(QStringLiteral("'([^']*)'"));
        // The option named in the message is taken from between its single quotes. Any other error
        // text is passed on in the parser's own words.
        const QString option = quoted.match(parser.errorText()).captured(1);
        if (parser.errorText().startsWith(QLatin1String("Missing value")))
            Usage(QStringLiteral("ошибка в параметрах: после %1 нет значения").arg(option));
        if (parser.errorText().startsWith(QLatin1String("Unexpected value")))
            Usage(QStringLiteral("ошибка в параметрах: у %1 не бывает значения").arg(option));
        Usage(QStringLiteral("ошибка в параметрах: %1").arg(parser.errorText()));
    }

    Options o;
    o.help = parser.isSet(help);
    o.version = parser.isSet(version);
    // Help and version need no command, so nothing else is checked, not even an unknown command.
    if (o.help || o.version)
        return o;

    QStringList positional;
    for (const QString& p : parser.positionalArguments())
        positional << Unmark(p);
    if (positional.isEmpty())
        Usage(QStringLiteral("не указана команда (lumo-cli --help: список команд)"));
    o.command = positional.takeFirst();
    o.args = positional;

    const CommandSpec* spec = FindCommand(o.command);
    if (!spec)
        Usage(QStringLiteral("неизвестная команда «%1» (lumo-cli --help: список команд)")
                  .arg(o.command));

    // A negative maxArgs means no upper limit. The message is the command's own text when it has
    // one, otherwise an extra-argument text for a command that takes none, otherwise the
    // one-file-name text.
    if (o.args.size() < spec->minArgs || (spec->maxArgs >= 0 && o.args.size() > spec->maxArgs)) {
        if (spec->wrongArgs)
            Usage(QString::fromUtf8(spec->wrongArgs));
        if (spec->maxArgs == 0)
            Usage(QStringLiteral("%1: лишний аргумент «%2»").arg(o.command, o.args.first()));
        Usage(QStringLiteral("%1: нужен один аргумент, имя файла").arg(o.command));
    }

    // An option given on the line but not used by this command is refused under its long name, the
    // last entry of names() ("port" for -p).
    const auto only = [&](const QCommandLineOption& option, bool allowed) {
        if (parser.isSet(option) && !allowed)
            Usage(QStringLiteral("параметр --%1 не относится к команде %2")
                      .arg(option.names().constLast(), o.command));
    };
    const auto owns = [&](OwnOption option) { return (spec->ownOptions & option) != 0; };
    only(count, owns(CountOption));
    only(csv, owns(CsvOption));
    only(dryRun, owns(DryRunOption));
    only(interval, spec->polls);
    only(since, owns(SinceOption));
    only(port, spec->needsPort || owns(PortFilterOption));
    only(address, spec->needsPort);
    only(baud, spec->needsPort); // the search always talks at 9600 baud

    // Both branches read the same --port. For a filter, empty means every port; a command that
    // needs a port refuses an empty one.
    if (owns(PortFilterOption))
        o.port = Unmark(parser.value(port)).trimmed();
    if (owns(SinceOption))
        o.since = Unmark(parser.value(since)).trimmed();
    if (spec->needsPort) {
        o.port = Unmark(parser.value(port)).trimmed();
        if (o.port.isEmpty())
            Usage(QStringLiteral("не указан порт: --port ПОРТ (список портов: lumo-cli ports)"));
    }
    if (parser.isSet(baud)) {
        // Parsed first as any positive int, so that text gets the number message. Then it is
        // checked against the list: --baud 14400 is a number but is refused, with every accepted
        // rate named.
        o.baud = Number(QStringLiteral("baud"), Unmark(parser.value(baud)), 1, INT_MAX);
        if (!BaudRates().contains(o.baud)) {
            QStringList rates;
            for (int r : BaudRates())
                rates << QString::number(r);
            Usage(QStringLiteral("--baud: скорость %1 не поддерживается; можно: %2")
                      .arg(o.baud)
                      .arg(rates.join(QStringLiteral(", "))));
        }
    }
    if (parser.isSet(address))
        o.address = Number(QStringLiteral("address"), Unmark(parser.value(address)), 1, 255);
    // An option left out keeps the default in Options, e.g. intervalMs stays -1, the command's own
    // default.
    if (parser.isSet(timeout))
        o.timeoutMs =
            Number(QStringLiteral("timeout-ms"), Unmark(parser.value(timeout)), 10, 60000);
    if (parser.isSet(interval))
        o.intervalMs =
            Number(QStringLiteral("interval"), Unmark(parser.value(interval)), 0, 3600000);
    if (parser.isSet(count))
        o.count = Number(QStringLiteral("count"), Unmark(parser.value(count)), 1, INT_MAX);
    if (parser.isSet(csv)) {
        o.csv = Unmark(parser.value(csv));
        // An empty file name is refused here, because Watch reads an empty csv as no recording.
        if (o.csv.isEmpty())
            Usage(QStringLiteral("--csv: не указан файл"));
    }
    // Value-less switches: set or not.
    o.json = parser.isSet(json);
    o.verbose = parser.isSet(verbose);
    o.dryRun = parser.isSet(dryRun);
    return o;
}

} // namespace lumo::cli

namespace lumo::cli {

QString HelpText()
{
    // The text is built in three parts: the usage head, each command's help text in table order,
    // then the options and the exit codes. The listed codes mirror the Exit enum.
    QString text = QStringLiteral(
        R"(Использование: lumo-cli [параметры] КОМАНДА [АРГУМЕНТЫ]

Преобразователь ЛУМО 4-20 из терминала и из сценариев: тот же обмен с прибором
(Modbus ASCII), что и в окне программы.

Команды:
)");
    for (const CommandSpec* c = CommandsBegin(); c != CommandsEnd(); ++c)
        text += QString::fromUtf8(c->help);
    text += QStringLiteral(
        R"(
Параметры:
  -p, --port ПОРТ        порт прибора: ttyUSB0 или /dev/ttyUSB0
                         или через сеть: socket://ХОСТ:ПОРТ, rfc2217://ХОСТ:ПОРТ
  --baud СКОРОСТЬ        скорость, бод (по умолчанию 115200; после поиска — 9600)
  --address N            адрес прибора, 1…255 (по умолчанию 255)
  --timeout-ms МС        ожидание ответа на запрос, 10…60000 (по умолчанию 50, как
                         в окне); цикл опроса ждёт не меньше 490 мс
  --interval МС          пауза между циклами опроса («Period»), 0…3600000;
                         по умолчанию 500 для watch и 0 для остальных команд
  --count N              watch: закончить после N циклов
  --csv ФАЙЛ             watch: дописывать циклы в ФАЙЛ в формате записи программы
                         (новый файл или запись с теми же столбцами)
  --dry-run              load: только показать, что изменится
  --since ВРЕМЯ          journal: записи с этого времени (ISO 8601, местное
                         время, если пояс не указан)
  --json                 результат — один объект JSON на строку; ошибка —
                         {"error": {"code": N, "message": "..."}}
  --verbose              каждый кадр обмена — в стандартный поток ошибок
  -h, --help             эта справка
  --version              версия

Коды возврата:
  0    успешно
  1    неверный вызов: неизвестная команда или параметр, значение не число или
       вне диапазона
  2    порт не открывается: его нет, он заперт брошенным файлом блокировки или
       другая ошибка системы
  3    прибор не отвечает вовремя (и тот, что отвечает позже --timeout-ms),
       или связь с ним потеряна; watch — прибор не ответил в последнем цикле
  4    на линии прибор другого типа
  5    запись не подтверждена: нет эха, или прочитано не то, что записано
  6    файл настроек не читается или не подходит к прибору (load), не
       записывается (save); файл записи --csv не записывается или это
       другой файл; стандартный вывод не записывается; журнал изменений
       не читается (journal)
  7    запись в прибор сделана, но не занесена в журнал изменений (диск
       полон, файл журнала не записывается)
  8    нет прав на порт: пользователь не в группе, которой он доступен
  9    порт занят другой программой
  130  прервано (Ctrl+C, SIGTERM, SIGHUP); watch заканчивается тогда с кодом 0

Подробно: man lumo-cli (на русском языке, если язык системы русский, например
LANG=ru_RU.UTF-8; man -L ru lumo-cli — при любом).
)");
    return text;
}

} // namespace lumo::cli

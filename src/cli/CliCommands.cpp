/*
 * Holds the fixed table of lumo-cli commands and dispatches to them by name. Each entry gives a
 * command's argument counts, whether it needs a port or runs the poll cycle, which
 * command-specific options it accepts, the function that runs it and its --help text. FindCommand
 * looks a name up in the table, and RunCommand passes the options to the function of the command
 * found. Checking arguments and options against an entry happens before RunCommand: RunCommand
 * itself checks only that the name exists.
 */
#include "cli/CliCommands.h"

#include "cli/ConfigCommands.h"
#include "cli/Cycles.h"
#include "cli/Exit.h"
#include "cli/JournalCommand.h"
#include "cli/Options.h"
#include "cli/PortCommands.h"
#include "cli/WriteCommands.h"

#include <iterator>

namespace lumo::cli {

namespace {

// In the order --help lists them.
const CommandSpec Commands[] = {
    {"ports", 0, 0, false, false, NoOwnOptions, Ports,
     "  ports                  последовательные порты системы, по одному в строке\n", nullptr},
    {"identify", 0, 0, true, false, NoOwnOptions, Identify,
     "  identify               опознать прибор, как при подключении; печатает его тип\n", nullptr},
    {"read", 0, 0, true, true, NoOwnOptions, Read,
     "  read                   один цикл опроса: вход, ток выхода, точки 4 и 20 мА,\n"
     "                         позиция запятой, режим входа\n",
     nullptr},
    {"watch", 0, 0, true, true, CountOption | CsvOption, Watch,
     "  watch                  опрос, как в окне: строка CSV на каждый цикл опроса;\n"
     "                         до --count циклов или до Ctrl+C\n",
     nullptr},
    {"set", 2, 2, true, true, NoOwnOptions, Set,
     "  set 4ma|20ma|point|mode ЗНАЧЕНИЕ\n"
     "                         записать, как команда окна; дождаться эха и прочитать\n"
     "                         обратно. 4ma, 20ma — число (разделитель системы или\n"
     "                         «.», дробная часть отбрасывается), point — 0…9,\n"
     "                         mode — номер или название из списка прибора\n",
     "set: нужны что и значение: set 4ma|20ma|point|mode ЗНАЧЕНИЕ"},
    {"save", 1, 1, true, true, NoOwnOptions, Save,
     "  save ФАЙЛ              сохранить настройки прибора в файл\n", nullptr},
    {"load", 1, 1, true, true, DryRunOption, Load,
     "  load ФАЙЛ              проверить файл и записать в прибор то, что отличается\n", nullptr},
    {"reset", 0, 0, true, true, NoOwnOptions, Reset,
     "  reset                  сброс настроек прибора, затем опознать его снова\n", nullptr},
    {"search", 0, -1, false, false, NoOwnOptions, Search,
     "  search [ПОРТ...]       искать прибор на всех портах (или на указанных),\n"
     "                         9600 бод, адреса 255 и 1\n",
     nullptr},
    {"journal", 0, 0, false, false, SinceOption | PortFilterOption, PrintJournal,
     "  journal                журнал изменений, сделанных в приборах (окном и\n"
     "                         lumo-cli), от старых к новым; --port ПОРТ — только\n"
     "                         этого порта, --since ВРЕМЯ — начиная с ВРЕМЕНИ\n"
     "                         (2025-03-04 или 2025-03-04T10:00)\n",
     nullptr},
};

} // namespace

// Begin and end span the whole table, so iterating between them visits every command once, in the
// order written above.
const CommandSpec* CommandsBegin() { return std::begin(Commands); }
const CommandSpec* CommandsEnd() { return std::end(Commands); }

const CommandSpec* FindCommand(const QString& name)
{
    // A linear scan. The comparison is exact and case-sensitive, so "Read" finds nothing, and the
    // first entry of a matching name wins.
    for (const CommandSpec& c : Commands)
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

int RunCommand(const Options& o)
{
    const CommandSpec* command = FindCommand(o.command);
    // A name not in the table is a usage error, reported with the name as typed.
    if (!command)
        throw Failure{ExitUsage, QStringLiteral("неизвестная команда «%1»").arg(o.command)};
    // The command's function returns the process exit code. Its failures propagate as thrown
    // Failure, not as a return value.
    return command->run(o);
}

} // namespace lumo::cli

// lumo-sim: a virtual transmitter on a pseudo-terminal, for the demo and the end-to-end tests.
#include "Device.h"
#include "Pty.h"
#include "Sim.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Printed as it stands by --help or -h, which exits with 0 at once; options after it are not read,
// while a bad option before it has already ended the program.
const char* const Usage = R"(Usage: lumo-sim [options]

A virtual "LUMO4-20" transmitter speaking Modbus ASCII on a pseudo-terminal. It prints the path
of the line on the first line of standard output, then reads commands on standard input (type
"help" for the list); each command is answered with "ok" or "error: ...".

Options:
  --address N      own device address, 1 to 247 (default 1); requests to 255 are answered too
  --kind NAME      behave as another device kind: LUMO4-20 (default), ZAT5, LUMO144, ZAT10,
                   ZAT18, LUMO152, LUMO124, LUMO114, LUMO
  --link PATH      also make a symbolic link to the line at PATH
  --delay-ms N     answer N milliseconds late
  --silent         answer nothing
  --no-broadcast   answer only at the own address, not at 255
  --noise          send garbage bytes around the replies
  --lowercase      lower-case hex digits in the replies
  --baud N         answer only while the line is set to N baud
  --log FILE       log every request and reply with time stamps to FILE
  --verbose        the same log on standard error
  --log-monotonic  stamp the log with seconds of the monotonic clock, to the microsecond
  --help           this text
  --version        the version
)";

// Every command-line error ends the program here with status 2 and a pointer to --help.
[[noreturn]] void fail(const std::string& message)
{
    fprintf(stderr, "lumo-sim: %s\nTry lumo-sim --help\n", message.c_str());
    std::exit(2);
}

// Decimal only, unlike the commands on standard input, which also take 0x hex; empty text,
// overflow (ERANGE), trailing characters or a value outside min..max all fail, and the cast to int
// is exact because every caller passes bounds within int.
int number(const std::string& option, const std::string& text, long min, long max)
{
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || errno != 0 || *end != '\0' || value < min || value > max)
        fail(option + " expects a number from " + std::to_string(min) + " to " +
             std::to_string(max));
    return static_cast<int>(value);
}

sim::Options parse(int argc, char** argv)
{
    sim::Options options;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        std::string value;
        bool hasValue = false;
        // "--name=value" is split only for words starting with "--", at the first '=', so the
        // value may itself contain '='.
        if (const auto eq = option.find('=');
            option.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = option.substr(eq + 1);
            option.resize(eq);
            hasValue = true;
        }
        // Takes the "=" value if there was one, otherwise consumes the next word and advances i so
        // the loop skips it; no next word is an error.
        auto argument = [&]() {
            if (hasValue)
                return value;
            if (i + 1 >= argc)
                fail(option + " expects a value");
            return std::string(argv[++i]);
        };
        // Switches refuse "=value"; returning true lets --no-broadcast store its negation.
        auto flag = [&]() {
            if (hasValue)
                fail(option + " takes no value");
            return true;
        };
        if (option == "--help" || option == "-h") {
            fputs(Usage, stdout);
            std::exit(0);
        } else if (option == "--version") {
            fputs("lumo-sim " LUMO_VERSION "\n", stdout);
            std::exit(0);
        } else if (option == "--address") {
            options.address = number(option, argument(), 1, 247);
        } else if (option == "--kind") {
            const std::string name = argument();
            const sim::DeviceKind* kind = sim::findKind(name);
            if (kind == nullptr)
                fail("unknown device kind " + name);
            // Stores the name of the kind that was found, not the typed text.
            options.kind = kind->name;
        } else if (option == "--link") {
            options.link = argument();
        } else if (option == "--delay-ms") {
            options.delayMs = number(option, argument(), 0, 60000);
        } else if (option == "--no-broadcast") {
            options.broadcast = !flag();
        } else if (option == "--silent") {
            options.silent = flag();
        } else if (option == "--noise") {
            options.noise = flag();
        } else if (option == "--lowercase") {
            options.lowercase = flag();
        } else if (option == "--baud") {
            options.baud = number(option, argument(), 1, 4000000);
            if (!sim::isStandardBaud(options.baud))
                fail("--baud: not a standard speed");
        } else if (option == "--log") {
            options.logFile = argument();
        } else if (option == "--verbose") {
            options.verbose = flag();
        } else if (option == "--log-monotonic") {
            options.logMonotonic = flag();
        } else {
            // Unknown words, bare values without an option among them, end the program; a repeated
            // option simply overrides the earlier one.
            fail("unknown option " + option);
        }
    }
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    // All options are parsed, and any error has already exited, before the Sim is built; the
    // program's exit code is what run() returns.
    sim::Sim sim(parse(argc, argv));
    return sim.run();
}

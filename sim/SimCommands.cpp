// Commands on standard input, one per line. Each is answered with "ok" (after any output lines)
// or with one line "error: ...", so that a test can wait for its effect.
#include "Sim.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace sim {

namespace {

// The whole list that "help" prints as one block; it has no final newline of its own, because
// say() adds one.
const char* const CommandHelp = R"(commands:
  set REG VALUE       set a register (added if missing); setting 0 or 0x0135 freezes it
  get REG             print a register's value
  drop REG            remove a register: reads of it get exception 02
  lock REG on|off|ignore
                      the register still reads; on: writes get exception 03; ignore:
                      writes are echoed but not stored
  wave on|off         on: 0 and 0x0135 move again; off: the input reading stays put
  names [A,B,...]     the input mode names, up to four bytes each
  kind NAME           become another device kind (registers back to that kind's defaults)
  reset               restore the factory settings
  address N           own address, 1 to 247
  silent on|off       answer nothing
  delay MS            answer MS milliseconds late
  lose N|next|off     lose one reply in N (the Nth, the 2Nth ...; 0: none), or only the next one
  noise on|off        garbage bytes around the replies
  flood N             write N random bytes (any value, ":" and LF included) at once
  lowercase on|off    lower-case hex digits in the replies
  broadcast on|off    answer requests to address 255 too (default on)
  zero-address on|off reply with address 0
  exception on|off|N  answer every request with exception N (on: 04)
  split on|off|MS     write replies byte by byte, MS apart (on: 2)
  baud N|any          answer only while the line is set to N baud
  unplug              close the line (the program on it gets a hang-up)
  plug                open a new line, print its path
  path                print the line's path
  stats               print: requests R answered A exceptions E bad B foreign F
  quit                end the simulator
numbers are decimal or hex with 0x)";

// Decimal, or hexadecimal with a 0x prefix; a leading "-" is allowed.
bool parseNumber(const std::string& text, long min, long max, long& value)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    // The sign is stripped first and applied after strtol, so "-0x10" parses "10" in base 16 and
    // yields -16; the range check then runs on the signed result.
    const bool negative = text[0] == '-';
    const std::string digits = negative ? text.substr(1) : text;
    const bool isHex =
        digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    // A bare "-" or a second sign ("--5", "-+5") is refused here, since strtol would otherwise
    // accept a sign of its own.
    if (digits.empty() || digits[0] == '-' || digits[0] == '+')
        return false;
    long v = std::strtol(digits.c_str() + (isHex ? 2 : 0), &end, isHex ? 16 : 10);
    // errno was cleared before the call so that an ERANGE overflow shows; trailing text such as
    // "12ab" fails through *end, and so does a bare "0x", which is too short to count as hex and
    // stops at the x in base 10.
    if (errno != 0 || end == nullptr || *end != '\0' || (isHex && digits.size() == 2))
        return false;
    value = negative ? -v : v;
    return value >= min && value <= max;
}

// "1" and "0" also count as on and off, and commands that take a number try this first: "exception
// 1" means exception::DeviceFailure and "split 1" a 2 ms gap, never code 1 or 1 ms.
bool parseSwitch(const std::string& text, bool& on)
{
    if (text == "on" || text == "1") {
        on = true;
        return true;
    }
    if (text == "off" || text == "0") {
        on = false;
        return true;
    }
    return false;
}

// Splits at every comma without trimming: "A,,B" gives "A", "" and "B", a trailing comma adds an
// empty last name, and only an empty text gives no names.
std::vector<std::string> splitNames(const std::string& text)
{
    std::vector<std::string> names;
    if (text.empty())
        return names;
    std::string::size_type from = 0;
    while (true) {
        const auto comma = text.find(',', from);
        // For the last piece comma is npos, so the count is huge and substr clamps it to the rest
        // of the text.
        names.push_back(text.substr(from, comma - from));
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    return names;
}

} // namespace

void Sim::say(const std::string& line)
{
    // Flushed at once, since a test waits for each line through a pipe, where stdout would
    // otherwise be block-buffered.
    fputs((line + "\n").c_str(), stdout);
    fflush(stdout);
}

void Sim::command(const std::string& line)
{
    // Words are split at blanks and a fourth lands in extra, so a command with too many words
    // fails the b, one or extra checks below and falls through to "unknown command".
    std::istringstream in(line);
    std::string name, a, b, extra;
    in >> name >> a >> b >> extra;
    // Blank lines and lines starting with '#' get no answer at all, not even "ok", so a test must
    // not wait on them.
    if (name.empty() || name[0] == '#')
        return;
    // Logged before any check, so refused commands appear in the log too.
    log_.line("command: " + line);
    // Exactly one argument: a is set and b is empty, which leaves extra empty as well.
    const bool one = !a.empty() && b.empty();
    long n = 0, v = 0;
    bool on = false;

    if (name == "set" && !b.empty() && extra.empty()) {
        // VALUE may be negative so that signed register values can be typed; the conversion to
        // uint16_t is modular, so -1 stores 0xFFFF and -32768 stores 0x8000.
        if (!parseNumber(a, 0, 0xFFFF, n) || !parseNumber(b, -32768, 0xFFFF, v))
            return error("set REG VALUE: REG 0 to 0xFFFF, VALUE -32768 to 0xFFFF");
        device_.set(static_cast<uint16_t>(n), static_cast<uint16_t>(v));
    } else if (name == "get" && one) {
        if (!parseNumber(a, 0, 0xFFFF, n))
            return error("get REG: REG 0 to 0xFFFF");
        const auto value = device_.get(static_cast<uint16_t>(n), now());
        if (!value)
            return error("no such register");
        say(std::to_string(*value));
    } else if (name == "drop" && one) {
        if (!parseNumber(a, 0, 0xFFFF, n))
            return error("drop REG: REG 0 to 0xFFFF");
        if (!device_.drop(static_cast<uint16_t>(n)))
            return error("no such register");
    } else if (name == "lock" && !b.empty() && extra.empty()) {
        const bool ignore = b == "ignore";
        if (!parseNumber(a, 0, 0xFFFF, n) || (!ignore && !parseSwitch(b, on)))
            return error("lock REG on|off|ignore: REG 0 to 0xFFFF");
        const auto how = ignore ? Device::Lock::Ignore
                         : on   ? Device::Lock::Refuse
                                : Device::Lock::Off;
        if (!device_.lock(static_cast<uint16_t>(n), how))
            return error("no such register");
    } else if (name == "wave" && one && parseSwitch(a, on)) {
        device_.setWave(on, now());
    } else if (name == "names") {
        if (!device_.fullMap())
            return error(std::string(device_.kind().name) + " has no input mode names");
        // The list is cut from the raw line, not from the words, so a name may hold blanks; it
        // runs from the first non-blank after "names" to the last non-blank, and "names" alone
        // sets an empty list.
        const auto from = line.find_first_not_of(" \t", line.find("names") + 5);
        const auto to = line.find_last_not_of(" \t");
        const std::string list =
            from == std::string::npos ? std::string() : line.substr(from, to + 1 - from);
        if (!device_.setModeNames(splitNames(list)))
            return error("names: at most 64 names of at most four bytes");
    } else if (name == "kind" && one) {
        const DeviceKind* kind = findKind(a);
        if (kind == nullptr)
            return error("unknown kind " + a);
        // A fresh Device replaces the old one, so every set, drop, lock and wave change is lost,
        // while the behaviour kept in Sim (address, delay, silent and the rest) stays.
        device_ = Device(*kind);
    } else if (name == "reset" && a.empty()) {
        device_.factoryReset();
    } else if (name == "address" && one) {
        if (!parseNumber(a, 1, 247, n))
            return error("address: 1 to 247");
        address_ = static_cast<int>(n);
    } else if (name == "silent" && one && parseSwitch(a, on)) {
        silent_ = on;
    } else if (name == "delay" && one) {
        if (!parseNumber(a, 0, 60000, n))
            return error("delay: 0 to 60000 ms");
        delayMs_ = static_cast<int>(n);
    } else if (name == "lose" && one) {
        loseEvery_ = 0;
        loseNext_ = false;
        repliesCounted_ = 0;
        if (a == "next")
            loseNext_ = true;
        else if (a != "off" && !parseNumber(a, 0, 1000000, n))
            return error("lose: N (1 to 1000000; 0: none), next or off");
        else if (a != "off")
            loseEvery_ = n;
    } else if (name == "flood" && one) {
        if (!parseNumber(a, 1, 1000000, n))
            return error("flood: 1 to 1000000 bytes");
        // Bytes take any value, ':' and LF included, so a reader meets false frame starts; the
        // chunk is due at once and endsReply is false, so it is never counted as answered.
        std::string garbage(static_cast<size_t>(n), '\0');
        for (char& c : garbage)
            c = static_cast<char>(random_() & 0xFF);
        push({Clock::now(), garbage, "tx " + std::to_string(n) + " bytes of garbage", false});
    } else if (name == "noise" && one && parseSwitch(a, on)) {
        noise_ = on;
    } else if (name == "lowercase" && one && parseSwitch(a, on)) {
        lowercase_ = on;
    } else if (name == "broadcast" && one && parseSwitch(a, on)) {
        broadcast_ = on;
    } else if (name == "zero-address" && one && parseSwitch(a, on)) {
        zeroAddress_ = on;
    } else if (name == "exception" && one) {
        if (parseSwitch(a, on))
            exceptionCode_ = on ? exception::DeviceFailure : 0;
        else if (parseNumber(a, 1, 255, n))
            exceptionCode_ = static_cast<uint8_t>(n);
        else
            return error("exception on|off|CODE");
    } else if (name == "split" && one) {
        if (parseSwitch(a, on))
            splitGapMs_ = on ? 2 : 0;
        else if (parseNumber(a, 0, 1000, n))
            splitGapMs_ = static_cast<int>(n);
        else
            return error("split on|off|MS");
    } else if (name == "baud" && one) {
        // "any" stores 0, which answers at every speed; a number must also be a speed
        // isStandardBaud accepts.
        if (a == "any")
            baud_ = 0;
        else if (parseNumber(a, 1, 4000000, n) && isStandardBaud(static_cast<int>(n)))
            baud_ = static_cast<int>(n);
        else
            return error("baud: a standard speed or any");
    } else if (name == "unplug" && a.empty()) {
        unplug();
    } else if (name == "plug" && a.empty()) {
        if (pty_.isOpen())
            return error("already plugged");
        if (!plug())
            return error("cannot open a new line");
    } else if (name == "path" && a.empty()) {
        say(pty_.isOpen() ? pty_.path() : std::string("unplugged"));
    } else if (name == "stats" && a.empty()) {
        say("requests " + std::to_string(stats_.requests) + " answered " +
            std::to_string(stats_.answered) + " exceptions " + std::to_string(stats_.exceptions) +
            " bad " + std::to_string(stats_.bad) + " foreign " + std::to_string(stats_.foreign));
    } else if (name == "help" && a.empty()) {
        say(CommandHelp);
    } else if (name == "quit" && a.empty()) {
        // Only a flag: "ok" is still written below, and run() ends afterwards.
        quit_ = true;
    } else {
        // Also reached when a known command has the wrong number of words or, for the on|off
        // commands, a word other than on, off, 1 or 0.
        return error("unknown command: " + line + " (try help)");
    }
    // Every branch that did not return an error ends here, so "ok" comes after any lines the
    // command printed.
    ok();
}

} // namespace sim

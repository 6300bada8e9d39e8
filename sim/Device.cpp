/*
 * Simulates the transmitter's register map and answers Modbus read-holding (0x03) and write-single
 * (0x06) request PDUs. The constructor builds one of two maps: the full configurable map, only for
 * the first entry of deviceKinds(), or a probe-only map holding register 0 and the kind's probe
 * registers. handle() dispatches on the function code. readHolding() checks the whole address
 * range before it builds a reply. writeSingle() runs checkWrite(), then applies the lock, then
 * either resets or stores. value() serves register 0 and the DAC code from the time-driven wave
 * until set() freezes them.
 */
#include "Device.h"

#include <algorithm>
#include <cmath>
#include <strings.h>

namespace sim {

namespace {

constexpr uint16_t IdentificationValue = 0x0420;
constexpr uint16_t ProbeValue = 0x0001;
// 64 names take 128 registers from ModeNames, plus the two terminating words.
constexpr size_t MaxModeNames = 64;
// The reply's byte count is one byte, so 125 registers (250 data bytes) is the most a single read
// can carry.
constexpr uint16_t MaxReadCount = 125;

// Input reading: 5.0 to 95.0 with the factory decimal point, one period every 20 s.
constexpr double WaveCentre = 500;
// The raw value swings from 500 - 450 = 50 to 500 + 450 = 950. With the factory PointPosition of 1
// that shows as 5.0 to 95.0.
constexpr double WaveAmplitude = 450;
constexpr double WavePeriod = 20;

Pdu exceptionReply(uint8_t function, uint8_t code)
{
    // Setting the high bit turns function 0x03 into 0x83 and 0x06 into 0x86.
    return {static_cast<uint8_t>(function | 0x80), code};
}

uint16_t word(const Pdu& pdu, size_t at)
{
    // Big-endian: the byte at `at` is the high half.
    return static_cast<uint16_t>(pdu[at] << 8 | pdu[at + 1]);
}

} // namespace

const std::vector<DeviceKind>& deviceKinds()
{
    // fullMap() compares against the address of the front entry, so reordering this list changes
    // which kind gets the full register map.
    static const std::vector<DeviceKind> kinds = {
        {"LUMO4-20", {0x0710}},
        {"ZAT5", {0x0120}},
        {"LUMO144", {0x00C0}},
        {"ZAT10", {0x0020, 0x0010}},
        {"ZAT18", {0x0100, 0x0030}},
        {"LUMO152", {0x0020, 0x0040}},
        {"LUMO124", {0x0040, 0x0010}},
        {"LUMO114", {0x0010, 0xFF01}},
        {"LUMO", {0x0000}},
    };
    return kinds;
}

const DeviceKind* findKind(const std::string& name)
{
    for (const DeviceKind& kind : deviceKinds()) {
        // Matches regardless of case, so "zat5" finds ZAT5. The first match in list order is
        // returned.
        if (strcasecmp(kind.name, name.c_str()) == 0)
            return &kind;
    }
    return nullptr;
}

std::vector<std::string> factoryModeNames()
{
    return {"4-20", "0-20", "0-5", "0-10", "P100", "TCK"};
}

Device::Device(const DeviceKind& kind) : kind_(&kind)
{
    // Every kind has register 0: readable, not writable, unlocked.
    registers_[reg::InputReading] = {};
    if (!fullMap()) {
        for (uint16_t probe : kind.probes) {
            // A probe at address 0 is skipped so register 0 keeps its entry. The kind named LUMO
            // therefore ends up with register 0 alone.
            if (probe != reg::InputReading)
                registers_[probe] = {ProbeValue, true, false};
        }
        return;
    }
    registers_[reg::PointPosition] = {0, true, true};
    registers_[reg::InputMode] = {0, true, true};
    registers_[reg::Point20mA] = {0, true, true};
    registers_[reg::Point4mA] = {0, true, true};
    // The stored DAC value is only served once set() has cleared dacLive_. Until then value()
    // computes it.
    registers_[reg::DacCode] = {};
    registers_[reg::Identification] = {IdentificationValue, true, false};
    // Write-only: a read that touches 0xFF05 gets IllegalAddress from readHolding().
    registers_[reg::Reset] = {0, false, true};
    // factoryReset() needs fullMap() to be true, which is already settled here. setModeNames()
    // sets modeCount_, and checkWrite() uses that to bound InputMode.
    factoryReset();
    setModeNames(factoryModeNames());
}

bool Device::fullMap() const { return kind_ == &deviceKinds().front(); }

std::optional<Pdu> Device::handle(const Pdu& request, double now)
{
    // An empty request gets no reply at all, as for any malformed request.
    if (request.empty())
        return std::nullopt;
    switch (request[0]) {
    case 0x03:
        return readHolding(request, now);
    case 0x06:
        return writeSingle(request);
    default:
        return exceptionReply(request[0], exception::IllegalFunction);
    }
}

std::optional<Pdu> Device::readHolding(const Pdu& request, double now) const
{
    // Exactly function, start (2 bytes) and count (2 bytes). Any other length means silence.
    if (request.size() != 5)
        return std::nullopt;
    const uint16_t start = word(request, 1);
    const uint16_t count = word(request, 3);
    if (count == 0 || count > MaxReadCount)
        return exceptionReply(request[0], exception::IllegalValue);
    // The range is checked in 32 bits so it cannot wrap. For example, start 0xFFFF with count 2
    // reaches 0x10000, which fails the `a > 0xFFFF` test instead of wrapping to register 0. Any
    // gap rejects the whole read before any data is built.
    for (uint32_t a = start; a < uint32_t(start) + count; ++a) {
        auto it = registers_.find(static_cast<uint16_t>(a));
        if (a > 0xFFFF || it == registers_.end() || !it->second.readable)
            return exceptionReply(request[0], exception::IllegalAddress);
    }
    Pdu reply = {request[0], static_cast<uint8_t>(2 * count)};
    for (uint32_t a = start; a < uint32_t(start) + count; ++a) {
        const uint16_t v = value(static_cast<uint16_t>(a), now);
        reply.push_back(static_cast<uint8_t>(v >> 8));
        reply.push_back(static_cast<uint8_t>(v & 0xFF));
    }
    return reply;
}

std::optional<Pdu> Device::writeSingle(const Pdu& request)
{
    if (request.size() != 5)
        return std::nullopt;
    const uint16_t address = word(request, 1);
    const uint16_t v = word(request, 3);
    // A Refuse lock is reported inside checkWrite(). An Ignore lock gets past it and is echoed
    // below without being stored.
    if (auto code = checkWrite(address, v))
        return exceptionReply(request[0], *code);
    // Indexing cannot add an entry here, because checkWrite() has already found this address.
    if (registers_[address].lock == Lock::Ignore)
        return request;
    // Writing 1 to Reset restores the factory values and does not store the 1.
    if (address == reg::Reset && fullMap())
        factoryReset();
    else
        set(address, v);
    // A successful write echoes the request PDU unchanged.
    return request;
}

std::optional<uint8_t> Device::checkWrite(uint16_t address, uint16_t v) const
{
    auto it = registers_.find(address);
    if (it == registers_.end() || !it->second.writable)
        return exception::IllegalAddress;
    if (it->second.lock == Lock::Refuse)
        return exception::IllegalValue;
    // Probe-only devices skip the value ranges. Their writable registers exist only if set() added
    // them.
    if (!fullMap())
        return std::nullopt;
    // PointPosition must be 0..9. InputMode must be below the number of names: with the six
    // factory names, 0..5. Reset accepts only 1.
    if ((address == reg::PointPosition && v > 9) ||
        (address == reg::InputMode && v >= modeCount_) || (address == reg::Reset && v != 1))
        return exception::IllegalValue;
    return std::nullopt;
}

uint16_t Device::value(uint16_t address, double now) const
{
    if (address == reg::InputReading && readingLive_)
        return static_cast<uint16_t>(waveReading(now));
    if (address == reg::DacCode && dacLive_)
        return dacCode(now);
    auto it = registers_.find(address);
    return it == registers_.end() ? 0 : it->second.value;
}

// The output follows the reading linearly: 4 mA (code 0) at the 4 mA point, 20 mA (code 65536,
// clamped to 65535) at the 20 mA point. The points are in tenths of the shown unit; the reading
// is shown with the decimal point of PointPosition.
uint16_t Device::dacCode(double now) const
{
    // Reads the stored register values directly, bypassing the live DAC path.
    auto stored = [this](uint16_t a) {
        auto it = registers_.find(a);
        return it == registers_.end() ? uint16_t(0) : it->second.value;
    };
    // Worked example with the factory values: PointPosition 1 turns raw 500 into 50.0; Point4mA 0
    // is 0.0 and Point20mA 1000 is 100.0; so the code is 50 / 100 * 65536 = 32768.
    const int places = std::min<int>(stored(reg::PointPosition), 9);
    // The casts to int16_t make a raw 0xFFFF count as -1, not 65535.
    const double reading =
        static_cast<int16_t>(value(reg::InputReading, now)) / std::pow(10, places);
    const double at4 = static_cast<int16_t>(stored(reg::Point4mA)) / 10.0;
    const double at20 = static_cast<int16_t>(stored(reg::Point20mA)) / 10.0;
    double code;
    // When both points are equal the output steps from 0 to full at that point, which avoids a
    // division by zero.
    if (at20 == at4)
        code = reading >= at4 ? 65535 : 0;
    else
        code = std::round((reading - at4) / (at20 - at4) * 65536.0);
    // A reading beyond the 20 mA point gives 65536 or more and clamps to 65535. A reading below
    // the 4 mA point clamps to 0.
    return static_cast<uint16_t>(std::clamp(code, 0.0, 65535.0));
}

int16_t Device::waveReading(double now)
{
    const double pi = std::acos(-1.0);
    // At now = 5 s the sine is 1, giving 950. At now = 15 s it is -1, giving 50.
    return static_cast<int16_t>(
        std::lround(WaveCentre + WaveAmplitude * std::sin(2 * pi * now / WavePeriod)));
}

std::optional<uint16_t> Device::get(uint16_t address, double now) const
{
    if (registers_.count(address) == 0)
        return std::nullopt;
    return value(address, now);
}

void Device::set(uint16_t address, uint16_t v)
{
    // Storing register 0 or the DAC code stops its live value. Only setWave(true) resumes it.
    if (address == reg::InputReading)
        readingLive_ = false;
    if (address == reg::DacCode)
        dacLive_ = false;
    auto it = registers_.find(address);
    if (it == registers_.end())
        registers_[address] = {v, true, true};
    else
        it->second.value = v;
}

bool Device::drop(uint16_t address) { return registers_.erase(address) > 0; }

bool Device::lock(uint16_t address, Lock how)
{
    auto it = registers_.find(address);
    if (it == registers_.end())
        return false;
    it->second.lock = how;
    return true;
}

void Device::setWave(bool on, double now)
{
    if (on) {
        readingLive_ = true;
        dacLive_ = true;
        return;
    }
    // Freezes the reading at its current wave value. dacLive_ stays set, so the DAC code keeps
    // following the now-fixed reading.
    if (readingLive_)
        set(reg::InputReading, static_cast<uint16_t>(waveReading(now)));
}

bool Device::setModeNames(const std::vector<std::string>& names)
{
    // All names are validated before clearModeNames(), so a rejected list leaves the old names in
    // place.
    if (names.size() > MaxModeNames)
        return false;
    for (const std::string& name : names) {
        if (name.size() > 4)
            return false;
    }
    clearModeNames();
    uint16_t a = reg::ModeNames;
    for (const std::string& name : names) {
        uint8_t b[4] = {0, 0, 0, 0};
        // Names shorter than four bytes are padded with zero bytes. Each name fills two registers,
        // high byte first.
        std::copy(name.begin(), name.end(), b);
        registers_[a++] = {static_cast<uint16_t>(b[0] << 8 | b[1]), true, false};
        registers_[a++] = {static_cast<uint16_t>(b[2] << 8 | b[3]), true, false};
    }
    // Two 0xFFFF words mark the end of the list for a reader.
    registers_[a++] = {0xFFFF, true, false};
    registers_[a++] = {0xFFFF, true, false};
    modeCount_ = names.size();
    return true;
}

void Device::clearModeNames()
{
    // Covers the names and their terminator. With six names that is 2 * 7 = 14 registers, 0x0200
    // to 0x020D.
    const uint32_t end = reg::ModeNames + 2 * (uint32_t(modeCount_) + 1);
    for (uint32_t a = reg::ModeNames; a < end; ++a)
        registers_.erase(static_cast<uint16_t>(a));
    modeCount_ = 0;
}

void Device::factoryReset()
{
    // Probe-only maps lack these registers. The indexing below would add them, so it is skipped.
    if (!fullMap())
        return;
    registers_[reg::PointPosition].value = 1;
    registers_[reg::InputMode].value = 0;
    registers_[reg::Point20mA].value = 1000;
    registers_[reg::Point4mA].value = 0;
}

} // namespace sim

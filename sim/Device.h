#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The transmitter's registers and its answers to Modbus requests (function code and data, without
// address and LRC). Time comes in from outside so that the moving input reading is reproducible.
namespace sim {

namespace reg {
constexpr uint16_t InputReading = 0x0000;
constexpr uint16_t PointPosition = 0x0021;
constexpr uint16_t InputMode = 0x0130;
constexpr uint16_t Point20mA = 0x0133;
constexpr uint16_t Point4mA = 0x0134;
constexpr uint16_t DacCode = 0x0135;
constexpr uint16_t ModeNames = 0x0200;
constexpr uint16_t Identification = 0x0710;
constexpr uint16_t Reset = 0xFF05;
} // namespace reg

namespace exception {
constexpr uint8_t IllegalFunction = 0x01;
constexpr uint8_t IllegalAddress = 0x02;
constexpr uint8_t IllegalValue = 0x03;
constexpr uint8_t DeviceFailure = 0x04;
} // namespace exception

struct DeviceKind {
    const char* name;
    std::vector<uint16_t> probes; // the registers that tell this kind from the others
};

// The nine kinds the configuration tool tells apart, in the order it tries them.
const std::vector<DeviceKind>& deviceKinds();
const DeviceKind* findKind(const std::string& name); // case-insensitive; nullptr when unknown

std::vector<std::string> factoryModeNames();

// Outcome of one request: the reply's function code and data, or nothing (the request was
// malformed and a slave stays silent).
using Pdu = std::vector<uint8_t>;

class Device {
public:
    explicit Device(const DeviceKind& kind);

    const DeviceKind& kind() const { return *kind_; }
    bool fullMap() const; // the configurable transmitter, not a probe-only stand-in

    std::optional<Pdu> handle(const Pdu& request, double now);

    // Access for the test commands. set() adds a register the device does not have yet.
    std::optional<uint16_t> get(uint16_t address, double now) const;
    void set(uint16_t address, uint16_t value);
    bool drop(uint16_t address);
    // A locked register still reads. Writes of it are refused with exception 03, or, with
    // Lock::Ignore, echoed as if taken and not stored.
    enum class Lock { Off, Refuse, Ignore };
    bool lock(uint16_t address, Lock how);
    void setWave(bool on, double now);
    // Names of up to four bytes each; false (and nothing changed) when one is longer.
    bool setModeNames(const std::vector<std::string>& names);
    void factoryReset();

    // The slowly moving input reading at time `now` (seconds).
    static int16_t waveReading(double now);

private:
    struct Register {
        uint16_t value = 0;
        bool readable = true;
        bool writable = false;
        Lock lock = Lock::Off;
    };

    std::optional<Pdu> readHolding(const Pdu& request, double now) const;
    std::optional<Pdu> writeSingle(const Pdu& request);
    std::optional<uint8_t> checkWrite(uint16_t address, uint16_t value) const;
    uint16_t value(uint16_t address, double now) const;
    uint16_t dacCode(double now) const;
    void clearModeNames();

    const DeviceKind* kind_;
    std::map<uint16_t, Register> registers_;
    size_t modeCount_ = 0;
    bool readingLive_ = true; // register 0 follows the wave until it is set
    bool dacLive_ = true;     // the DAC code follows the reading until it is set
};

} // namespace sim

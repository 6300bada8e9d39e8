#pragma once

#include <cstdint>

// Holding registers of the transmitter. All are 16 bits, read with function 03, written with 06.
namespace lumo::reg {

constexpr uint16_t InputReading = 0x0000;   // signed, shown with the decimal point of PointPosition
constexpr uint16_t PointPosition = 0x0021;  // position of the decimal point, 0 to 9
constexpr uint16_t InputMode = 0x0130;      // index into the mode names; 0xFFFF: none
constexpr uint16_t Point20mA = 0x0133;      // signed, tenths of the shown unit
constexpr uint16_t Point4mA = 0x0134;       // signed, tenths of the shown unit
constexpr uint16_t DacCode = 0x0135;        // output current = 4 + code * 16 / 65536 mA
constexpr uint16_t ModeNames = 0x0200;      // name k in 0x0200 + 2k and 0x0201 + 2k
constexpr uint16_t Identification = 0x0710; // answered only by a "LUMO4-20"
constexpr uint16_t Reset = 0xFF05;          // write 1: factory settings

} // namespace lumo::reg

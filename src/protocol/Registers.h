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

// What a write to the register changes, in the words of the main window's captions; null for a
// register no command writes.
constexpr const char* ChangeName(uint16_t r)
{
    switch (r) {
    case Point4mA:
        return "4 мА";
    case Point20mA:
        return "20 мА";
    case PointPosition:
        return "Позиция запятой";
    case InputMode:
        return "Режим входа";
    case Reset:
        return "Сброс";
    default:
        return nullptr;
    }
}

} // namespace lumo::reg

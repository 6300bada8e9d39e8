#pragma once

#include <QString>

namespace lumo::cli {

// A transmitter's configuration as a small settings file that a person can read and edit:
//
//   [Device]
//   Kind=LUMO4-20
//   [Configuration]
//   InputMode=0
//   InputModeName=4-20
//   Point4mA=0
//   Point20mA=100
//   DecimalPoint=1
//
// InputMode is the mode's index in the device's list, InputModeName its name: either may be left
// empty, and when both are given they must agree. The points are in the units the window shows,
// to the tenth the device keeps ("250.5"; files written before tenths were kept hold whole
// numbers); DecimalPoint runs from 0 to 9. A section or a key given twice is refused: which one
// was meant cannot be told.
struct DeviceConfig {
    QString kind;
    QString mode;     // the index as text, or empty
    QString modeName; // or empty
    int point4mATenths = 0;
    int point20mATenths = 0;
    int decimalPoint = 0;
};

// Files larger than this are not configuration files.
constexpr qint64 MaxConfigFileSize = 64 * 1024;

// Writes the file whole or not at all; a device, a pipe or a standard stream named as the file is
// written into, never replaced. Throws Failure (ExitFile) when it cannot be written.
void SaveConfig(const QString& path, const DeviceConfig& config, const QString& origin);

// Reads and checks the file on its own: present, a text file of sensible size, no section or key
// twice, every key there, each value a number in range. Throws Failure (ExitFile) saying what is
// wrong.
DeviceConfig LoadConfig(const QString& path);

} // namespace lumo::cli

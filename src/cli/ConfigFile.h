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
// empty, and when both are given they must agree. The points are whole numbers as the window
// shows them; DecimalPoint runs from 0 to 9.
struct DeviceConfig {
    QString kind;
    QString mode;     // the index as text, or empty
    QString modeName; // or empty
    QString point4mA; // as written in the file
    QString point20mA;
    // Checked by LoadConfig: the whole numbers, and the texts the window's apply takes for them.
    int point4mAValue = 0;
    int point20mAValue = 0;
    QString point4mAInput;
    QString point20mAInput;
    int decimalPoint = 0;
};

// Files larger than this are not configuration files.
constexpr qint64 MaxConfigFileSize = 64 * 1024;

// Writes the file whole or not at all. Throws Failure (ExitFile) when it cannot be written.
void SaveConfig(const QString& path, const DeviceConfig& config, const QString& origin);

// Reads and checks the file on its own: present, a text file of sensible size, every key there,
// each value a number in range. Throws Failure (ExitFile) saying what is wrong.
DeviceConfig LoadConfig(const QString& path);

} // namespace lumo::cli

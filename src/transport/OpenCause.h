#pragma once

#include <QString>

namespace lumo {

// Why a serial port did not open, as far as the system lets us tell, for the window's message
// and lumo-cli's exit code. The system's error number reaches us only folded into QSerialPort's
// error kind (EACCES and EBUSY are both "PermissionError") and its text, so the port itself is
// asked again: does it exist, may this user read and write it, who holds it.
struct OpenCause {
    enum Kind { None, NotFound, NoPermission, Busy, StaleLock, Other };
    Kind kind = None;
    QString path;       // the device file the name stands for
    QString group;      // NoPermission: the group that owns the device file, when that group
                        // may read and write it (joining it then helps)
    QString owner;      // NoPermission: the owner, when the port is open to nobody else
    QString holder;     // Busy: the program (and its pid) or lock file holding the port, if known
    QString systemText; // Other: the system's own error text
};

// Where a port name is opened on Unix: a path as it is, any other name under /dev.
QString DevicePath(const QString& portName);

// The cause of a failed open of `portName`. `lockedByFlock`: another program holds our advisory
// lock on it; `qtError` is QSerialPort's error kind, `qtText` its text.
OpenCause DiagnoseOpen(const QString& portName, bool lockedByFlock, int qtError,
                       const QString& qtText);

// One line (or two) in Russian that says why, and what to do.
QString OpenCauseText(const OpenCause& cause);

// The programs that have `path` open, as "name (pid N)", for those whose descriptors this user may
// read; empty when none is visible.
QString ProcessesHolding(const QString& path);

} // namespace lumo

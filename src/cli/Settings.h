#pragma once

#include "cli/Exit.h"
#include "cli/Session.h"

#include <QString>

namespace lumo::cli {

// The four settings the window writes, each through its own command.
enum class Setting { InputMode, DecimalPoint, Point4mA, Point20mA };

// Caption as the window shows it ("4 мА", "Режим входа" ...) and the name on the command line and
// in JSON ("4ma", "mode" ...).
QString Caption(Setting s);
QString Key(Setting s);

// A register value of the setting as the window shows it (a point as a whole number).
int Shown(Setting s, int32_t registerValue);

// Runs the window's command for the setting with a value already checked (the point's text as
// PointText gives it, the position's text, the mode's index), then confirms the write. Throws
// ExitUsage when the command refuses the value, and ExitInterrupted.
Session::WriteCheck Apply(Session& session, Setting s, const QString& text, int modeIndex);

// A calibration point written in tenths as the device keeps them (the window's apply drops the
// fraction), then confirmed as Apply confirms.
Session::WriteCheck ApplyTenths(Session& session, Setting s, int tenths);

// What failed in an unconfirmed write, as a Failure: ExitNoAnswer when the line was lost,
// ExitNotConfirmed otherwise.
Failure WriteFailure(const Session& session, Setting s, const Session::WriteCheck& w);

} // namespace lumo::cli

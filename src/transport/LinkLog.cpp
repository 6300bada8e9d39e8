/*
 * Defines both logging categories, which log only warnings and above by default.
 */
#include "transport/LinkLog.h"

Q_LOGGING_CATEGORY(lcLink, "lumo.link", QtWarningMsg)
Q_LOGGING_CATEGORY(lcFrames, "lumo.link.frames", QtWarningMsg)

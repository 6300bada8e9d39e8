#pragma once

#include <QLoggingCategory>

// QT_LOGGING_RULES="lumo.link.debug=true;lumo.link.frames.debug=true" shows the traffic.
Q_DECLARE_LOGGING_CATEGORY(lcLink)
Q_DECLARE_LOGGING_CATEGORY(lcFrames)

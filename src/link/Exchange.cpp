#include "link/Exchange.h"

#include "poll/Context.h"

namespace lumo {

const std::array<DeviceKind, 9> DeviceKinds = {{
    {"LUMO4-20", "710"},
    {"ZAT5", "120"},
    {"LUMO144", "C0"},
    {"ZAT10", "20,10"},
    {"ZAT18", "100,30"},
    {"LUMO152", "20,40"},
    {"LUMO124", "40,10"},
    {"LUMO114", "10,FF01"},
    {"LUMO", "00"},
}};

void DetectTimerTimer(Context&) {}
void PreWait(Context&) {}
bool ReplyWait(Context&) { return false; }
QString IdentifyDevice(Context&, uint32_t) { return {}; }
QString ReadInputModeNames(Context&, uint32_t) { return {}; }
int ReadInputMode(Context&, uint32_t) { return -1; }
QStringList SplitCommaText(const QString&) { return {}; }

} // namespace lumo

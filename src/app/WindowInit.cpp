#include "app/TForm1.h"

namespace lumo
{

void TForm1::ControlsDeleteTimerTimer()
{
    ControlsDeleteTimer.setEnabled(false);
    FormActivate();
}

void TForm1::FormActivate()
{
    if (st.ExchangeActive || ControlsDeleteTimer.enabled())
        return;
}

void TForm1::LoadSettings() {}

void TForm1::WriteSettingString(const QString& section, const QString& key, const QString& value)
{
    Q_UNUSED(section);
    Q_UNUSED(key);
    Q_UNUSED(value);
}

} // namespace lumo

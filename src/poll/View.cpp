/*
 * Writes each device register value, formatted by Readings.h, into its control with the
 * showing-device-value flag raised, so that the control's change handler ignores it.
 */
#include "poll/View.h"

#include <QLocale>

namespace lumo {

void View::showDeviceValue(Control c, const QString& text)
{
    // Saving and restoring the earlier flag keeps it raised when a change handler run by setText
    // shows another device value in turn.
    const bool outer = showingDeviceValue_;
    showingDeviceValue_ = true;
    setText(c, text);
    showingDeviceValue_ = outer;
}

void View::showInput(int32_t raw)
{
    showDeviceValue(Control::ADC_Text,
                    InputReadingText(raw, inputPlaces(), QLocale().decimalPoint().at(0)));
}

void View::showOutput(int32_t code)
{
    showDeviceValue(Control::ResultText, FormatOutputCurrent(code, QLocale().decimalPoint().at(0)));
}

void View::showPoint(CalibrationPoint point, int32_t registerValue)
{
    showDeviceValue(PointField(point), PointText(registerValue));
}

void View::showPointPosition(int32_t registerValue)
{
    showDeviceValue(Control::PointPosEdit, PointPositionText(registerValue));
}

int View::inputPlaces() const { return DecimalPlacesFromText(text(Control::PointPosEdit)); }

} // namespace lumo

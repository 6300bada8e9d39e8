#pragma once

#include "poll/Readings.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace lumo {

// The controls of the main window that the poll, link and command code reads or writes.
enum class Control { ADC_Text, ResultText, DACminEdit, DACmaxEdit, PointPosEdit, ComboBox1 };

// Indicator images of ConnectBtn.
constexpr int IndicatorRed = 0;
constexpr int IndicatorGreen = 1;

// What the non-widget code needs of the main window.
class View {
public:
    virtual ~View() = default;

    virtual QString text(Control c) const = 0;
    // Setting the text a control already shows changes nothing; a real change runs the control's
    // change handler (DACminEditChange, PointPosEditChange ...) before this returns, unless the
    // text is a device value being shown (showingDeviceValue()).
    virtual void setText(Control c, const QString& text) = 0;

    // The device's values, each in its control, as text from the one place that formats them
    // (Readings.h): the input reading with inputPlaces() decimals and the current in mA, both
    // with the system's decimal separator; a point as a whole number; the decimal point's
    // position. Showing a value is no edit of the operator's: while it is set,
    // showingDeviceValue() is true, and the control's change handler does nothing.
    void showInput(int32_t raw);
    void showOutput(int32_t code);
    void showPoint(CalibrationPoint point, int32_t registerValue);
    void showPointPosition(int32_t registerValue);
    // The decimal places the input reading is shown with: those of the decimal point shown.
    int inputPlaces() const;
    bool showingDeviceValue() const { return showingDeviceValue_; }

    virtual int indicator() const = 0;
    virtual void setIndicator(int image) = 0;

    // ComboBox1's list of port names (its text is set through setText).
    virtual void setPortNames(const QStringList& names) = 0;

    // InputModeCB: its items and its selected index (-1 or beyond the list: no selection).
    virtual void setInputModes(const QStringList& items) = 0;
    virtual void setInputModeIndex(int index) = 0;
    // What InputModeCB shows now, for a listener that starts after the connect: its items and
    // its selected index. A view that does not keep them shows none.
    virtual QStringList shownInputModes() const { return {}; }
    virtual int shownInputModeIndex() const { return -1; }

    // The plain message box: the text, the application title, one OK button.
    virtual void showMessage(const QString& text) = 0;

    // The status line: what the operator should know without a box in the way (a device of
    // another kind, a search that found nothing, what a write did). Empty text clears it.
    virtual void showStatus(const QString& text) { (void)text; }
    // A value typed into `field` that was refused, and why (kept on the field until the next
    // attempt; empty text: accepted); also shown on the status line.
    virtual void showProblem(Control field, const QString& text)
    {
        (void)field;
        if (!text.isEmpty())
            showStatus(text);
    }

private:
    void showDeviceValue(Control c, const QString& text);
    bool showingDeviceValue_ = false;
};

// The control a calibration point is typed into and shown in.
constexpr Control PointField(CalibrationPoint p)
{
    return p == CalibrationPoint::At4mA ? Control::DACminEdit : Control::DACmaxEdit;
}

} // namespace lumo

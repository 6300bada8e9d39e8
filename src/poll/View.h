#pragma once

#include <QString>
#include <QStringList>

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
    // change handler (DACminEditChange, PointPosEditChange ...) before this returns.
    virtual void setText(Control c, const QString& text) = 0;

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
};

} // namespace lumo

#pragma once

class QWidget;

namespace lumo {

// What assistive technology (a screen reader, over AT-SPI) is shown of the windows, beyond what
// Qt shows of its own accord; each window names its controls itself (accessibleName):
// - a control the design keeps hidden, such as the main window's two check boxes, is left out of
//   its container's children, where Qt would list it;
// - a read-only text that shows a value (a reading) and has a name of its own, such as
//   "На входе", keeps that name and gives the value it shows as its value and its text, where Qt
//   would replace the name by the value: a QLabel with an accessibleName, or any widget marked
//   with MarkAsReading() that has an accessibleName and a "text" property with what it shows;
// - a combo box with an accessibleName, such as "Порт", keeps that name and gives the text it
//   shows as its value, where Qt on Linux would name it by that text.
// Call once, after the application object exists.
void InstallAccessibility();

// The dynamic property MarkAsReading() sets; a form may set it in its design instead.
inline constexpr const char* ReadingProperty = "accessibleReading";

// Marks a widget that shows a reading (see above). Set before assistive technology first asks
// for the widget.
void MarkAsReading(QWidget* widget);

} // namespace lumo

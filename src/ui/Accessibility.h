#pragma once

namespace lumo {

// What assistive technology (a screen reader, over AT-SPI) is shown of the windows, beyond what
// Qt shows of its own accord; each window names its controls itself (accessibleName):
// - a control the design keeps hidden, such as the main window's two check boxes, is left out of
//   its container's children, where Qt would list it;
// - a read-only text that shows a value (a reading) and has a name of its own, such as
//   "На входе", keeps that name and gives the value it shows as its text, where Qt would replace
//   the name by the value.
// Call once, after the application object exists.
void InstallAccessibility();

} // namespace lumo

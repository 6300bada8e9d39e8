#pragma once

#include <QStringList>

#include <memory>

namespace lumo {

class TForm1;

// The windows of one run, created in the start-up order: the main window, the skin dialog (which
// lists the skins), then ControlsDeleteTimer is enabled, then the search's message window, hidden.
// The secondary windows belong to the main window. Arguments: "--port NAME" presets the port.
struct StartUp {
    explicit StartUp(const QStringList& arguments);
    ~StartUp();

    std::unique_ptr<TForm1> Form1;
};

} // namespace lumo

#pragma once

#include "record/TrafficText.h"
#include "ui/TrafficModel.h"

#include <QDialog>
#include <QTimer>

#include <functional>
#include <memory>

namespace Ui {
class TrafficWindow;
}

namespace lumo {

class ObserverHub;

// "Обмен с устройством": every frame sent and received, each time-out, each refused frame and
// each port event, one line each, newest at the bottom. It listens to the core only while it is
// shown and not paused, and updates its list four times a second: at "Period" 0 about fifty lines
// come in between two updates, more than the list shows, so the lines no one could read anyway
// are not painted.
class TrafficWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr int RefreshMs = 250;

    explicit TrafficWindow(ObserverHub& observers, QWidget* parent = nullptr);
    ~TrafficWindow() override;

    // Asks for the file to save to; empty: cancelled. Tests replace it.
    using FileChooser = std::function<QString()>;
    void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }

    TrafficModel& model() { return model_; }
    bool listening() const;

    // "Пауза": no lines are added while it is down; the tool goes on working.
    void PauseBtnClick(bool paused);
    void ClearBtnClick();
    // "Сохранить…": the lines as plain UTF-8 text, one a line.
    void SaveBtnClick();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void listen();
    void refresh();

    std::unique_ptr<Ui::TrafficWindow> ui;
    ObserverHub& observers_;
    TrafficModel model_;
    TrafficTap tap_;
    QTimer refresh_;
    FileChooser chooseFile_;
};

} // namespace lumo

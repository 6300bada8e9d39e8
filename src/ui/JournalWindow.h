#pragma once

#include "record/JournalReader.h"

#include <QDialog>
#include <QTimer>

#include <memory>

namespace Ui {
class JournalWindow;
}

namespace lumo {

// "Журнал изменений": every change made to a device, by this program and any other on the
// machine that keeps the same journal (lumo-cli), newest first: time, port, device, the setting,
// its value before and after, and the outcome. While shown it looks at the file once a second and
// takes in what was added.
class JournalWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr int RefreshMs = 1000;
    static constexpr int Columns = 6;

    explicit JournalWindow(const QString& path, QWidget* parent = nullptr);
    ~JournalWindow() override;

    // Reads what the file gained and shows it.
    void refresh();
    // The text of a cell; row 0 is the newest entry.
    QString cell(int row, int column) const;
    int rows() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void fill();

    std::unique_ptr<Ui::JournalWindow> ui;
    JournalReader reader_;
    QTimer refresh_;
    qint64 shownRevision_ = -1;
};

} // namespace lumo

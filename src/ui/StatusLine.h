#pragma once

#include "poll/Observer.h"

#include <QStatusBar>

#include <functional>

class QComboBox;
class QLabel;

namespace lumo {

// The line under the window's designed controls where the program says what needs no box: a
// device of another kind, a search that found nothing, what a write did. With no text it is
// hidden and takes no room, so the designed window is exactly as designed.
class StatusLine : public QStatusBar {
    Q_OBJECT
public:
    explicit StatusLine(QWidget* parent = nullptr);

    void showText(const QString& text);
    QString text() const;

private:
    QLabel* label_;
};

// Tells what became of an operator's write: written and echoed by the device, or given up
// unconfirmed. It listens only from the command to its outcome (`done` then runs), so that the
// core has nobody to tell while no write is on its way.
class WriteReport : public Observer {
public:
    WriteReport(std::function<void(const QString&)> show, std::function<void()> done)
        : show_(std::move(show)), done_(std::move(done))
    {
    }

    void slotTurn(uint32_t slot, SlotRequest request, const PollSlot& s) override;
    void slotTimedOut(uint32_t slot, const PollSlot& s, bool writeDropped) override;
    void slotAnswered(uint32_t slot, const PollSlot& s, bool echo) override;
    void queuedWriteDropped(uint16_t reg, uint16_t value, const QString& forPort,
                            const QString& port) override;
    void portEvent(PortEvent event, const QString& port, qint32 baudRate) override;

    // "4 мА = 12", "Режим входа = 2", "Сброс": a write as the operator gave it.
    static QString WriteText(uint16_t reg, uint16_t value);

private:
    std::function<void(const QString&)> show_;
    std::function<void()> done_;
    uint16_t reg_ = 0;
    uint16_t value_ = 0;
    bool out_ = false;
};

// Lets an editable combo box show only its own items: text that no item begins with cannot be
// typed, and what is left half-typed goes back to the selected item when the box loses focus.
void AcceptOnlyListed(QComboBox* box);

} // namespace lumo

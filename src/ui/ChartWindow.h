#pragma once

#include "record/CsvWriter.h"
#include "record/CycleRecord.h"
#include "ui/ChartData.h"

#include <QDialog>
#include <QList>
#include <QTimer>

#include <functional>
#include <memory>

namespace Ui {
class ChartWindow;
}

class QChart;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;

namespace lumo {

struct Context;
class ObserverHub;

// "График": the input reading (left axis) and the output current (right axis, 4 and 20 mA
// marked) of each completed poll cycle against time, the latest values in figures, and the
// recording of the cycles to a CSV file ("Запись…", "Стоп").
//
// It listens to the core while it is shown or recording, and redraws at most five times a second:
// smooth enough for spans of minutes, and each redraw of a chart is dear.
class ChartWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr int RedrawMs = 200;
    // The spans offered, in minutes.
    static constexpr int SpanMinutes[] = {1, 5, 15, 60};

    ChartWindow(const Context& c, ObserverHub& observers, QWidget* parent = nullptr);
    ~ChartWindow() override;

    // Asks for the file to record to; empty: cancelled. Tests replace it.
    using FileChooser = std::function<QString()>;
    void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }

    const ChartData& data() const { return data_; }
    bool listening() const;
    bool recording() const { return file_ && file_->isOpen(); }
    int recordedRows() const { return file_ ? file_->rows() : 0; }
    int redraws() const { return redraws_; }

    // "Пауза": the view stands still; the points are still collected and recorded.
    void PauseBtnClick(bool paused);
    void ClearBtnClick();
    void SpanCBChange(int index);
    // "Запись…": asks for a file and records each completed cycle to it.
    void RecordBtnClick();
    // "Стоп": ends the recording; the file keeps every row.
    void StopBtnClick();

    // Takes one completed cycle (from the collector).
    void addRow(const CycleRow& row);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the state line under the buttons says: the words, then the file's name where `named`,
    // and the rows. Empty words: no recording yet.
    struct RecordingState {
        QString words;
        bool named = false;
        QString path;
        int rows = 0;
    };

    void setUpChart();
    void listen();
    void redraw();
    void draw(qint64 last, bool frozen);
    void fitTimeTicks();
    QString fittedName(const QString& words, const QString& path) const;
    void drawSeries(QList<QLineSeries*>& pool, QValueAxis* axis, const QColor& colour,
                    const QList<QList<QPointF>>& runs);
    void scaleAxes(qint64 from, qint64 to);
    void showLatest();
    void showRecordingState();
    void endRecording(const QString& failure);

    std::unique_ptr<Ui::ChartWindow> ui;
    ObserverHub& observers_;
    CycleCollector collector_;
    ChartData data_;
    std::optional<CycleRow> latest_;
    std::unique_ptr<CsvRecordFile> file_;
    RecordingState lastRecording_;
    FileChooser chooseFile_;
    QTimer redrawTimer_;
    bool dirty_ = false;
    int redraws_ = 0;
    qint64 shownLast_ = -1; // the time of the newest point the view may show

    QChart* chart_ = nullptr;
    QDateTimeAxis* timeAxis_ = nullptr;
    QValueAxis* readingAxis_ = nullptr;
    QValueAxis* currentAxis_ = nullptr;
    QList<QLineSeries*> readingRuns_;
    QList<QLineSeries*> currentRuns_;
    QLineSeries* mark4_ = nullptr;
    QLineSeries* mark20_ = nullptr;
};

} // namespace lumo

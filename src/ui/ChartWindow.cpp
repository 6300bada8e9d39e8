#include "ui/ChartWindow.h"

#include "common/MonotonicClock.h"
#include "poll/Context.h"
#include "poll/Observer.h"
#include "poll/Readings.h"
#include "ui/ChartAxes.h"
#include "ui/Design.h"
#include "ui/Messages.h"
#include "ui_ChartWindow.h"

#include <QChart>
#include <QDateTimeAxis>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineSeries>
#include <QLocale>
#include <QValueAxis>

#include <cmath>

namespace lumo {

namespace {

const QColor ReadingColour(32, 74, 180);
const QColor CurrentColour(200, 90, 0);
const QColor MarkColour(150, 150, 150);

// The axis is touched only when its range changes: each change lays out all the chart's labels
// anew, the larger part of a redraw's cost.
void SetRange(QValueAxis* axis, const ValueRange& range)
{
    if (!qFuzzyCompare(axis->min(), range.min) || !qFuzzyCompare(axis->max(), range.max))
        axis->setRange(range.min, range.max);
    if (range.ticks > 0 && axis->tickCount() != range.ticks)
        axis->setTickCount(range.ticks);
}

} // namespace

ChartWindow::ChartWindow(const Context& c, ObserverHub& observers, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::ChartWindow>()), observers_(observers), collector_(c)
{
    PrepareDesign();
    ui->setupUi(this);
    ApplyDesign(this);
    SetViewWindowFrame(this);
    setModal(false);
    for (QLabel* value : {ui->InputValueText, ui->OutputValueText}) {
        QPalette p = value->palette();
        p.setColor(QPalette::Window, p.color(QPalette::HighlightedText));
        value->setPalette(p);
    }
    setUpChart();
    // The state line takes the width the panel has and shortens the file name to it, rather than
    // widening the panel (and narrowing the chart) for a long name.
    ui->sLabel5->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ui->sLabel5->installEventFilter(this);

    collector_.setOnRow([this](const CycleRow& row) { addRow(row); });
    redrawTimer_.setInterval(RedrawMs);
    connect(&redrawTimer_, &QTimer::timeout, this, &ChartWindow::redraw);
    connect(ui->PauseBtn, &QPushButton::toggled, this, &ChartWindow::PauseBtnClick);
    connect(ui->ClearBtn, &QPushButton::clicked, this, &ChartWindow::ClearBtnClick);
    connect(ui->SpanCB, &QComboBox::currentIndexChanged, this, &ChartWindow::SpanCBChange);
    connect(ui->RecordBtn, &QPushButton::clicked, this, &ChartWindow::RecordBtnClick);
    connect(ui->StopBtn, &QPushButton::clicked, this, &ChartWindow::StopBtnClick);

    chooseFile_ = [this] {
        const QString name =
            QDateTime::currentDateTime().toString(QStringLiteral("'запись-'yyyyMMdd-HHmmss'.csv'"));
        return QFileDialog::getSaveFileName(this, QStringLiteral("Запись в файл"),
                                            QDir::home().filePath(name),
                                            QStringLiteral("CSV (*.csv);;Все файлы (*)"));
    };
    showLatest();
    showRecordingState();
}

ChartWindow::~ChartWindow() { observers_.remove(&collector_); }

void ChartWindow::setUpChart()
{
    chart_ = new QChart;
    chart_->legend()->hide();
    chart_->setBackgroundRoundness(0);
    chart_->setMargins(QMargins(4, 4, 4, 4));
    chart_->setLocalizeNumbers(true); // the system's decimal separator on the axes

    timeAxis_ = new QDateTimeAxis;
    timeAxis_->setTickCount(7);
    readingAxis_ = new QValueAxis;
    readingAxis_->setTitleText(QStringLiteral("На входе"));
    readingAxis_->setTitleBrush(ReadingColour);
    readingAxis_->setLabelsColor(ReadingColour);
    currentAxis_ = new QValueAxis;
    currentAxis_->setTitleText(QStringLiteral("На выходе, мА"));
    currentAxis_->setTitleBrush(CurrentColour);
    currentAxis_->setLabelsColor(CurrentColour);
    currentAxis_->setGridLineVisible(false);
    chart_->addAxis(timeAxis_, Qt::AlignBottom);
    chart_->addAxis(readingAxis_, Qt::AlignLeft);
    chart_->addAxis(currentAxis_, Qt::AlignRight);
    connect(chart_, &QChart::plotAreaChanged, this, &ChartWindow::fitTimeTicks);

    // The loop's range, 4 and 20 mA, as dashed lines on the current's axis.
    for (QLineSeries** mark : {&mark4_, &mark20_}) {
        *mark = new QLineSeries;
        QPen pen(MarkColour, 1, Qt::DashLine);
        (*mark)->setPen(pen);
        chart_->addSeries(*mark);
        (*mark)->attachAxis(timeAxis_);
        (*mark)->attachAxis(currentAxis_);
    }
    // A line on each axis from the start, empty or not: an axis without one is laid out too narrow
    // for its numbers and title.
    drawSeries(readingRuns_, readingAxis_, ReadingColour, {QList<QPointF>()});
    drawSeries(currentRuns_, currentAxis_, CurrentColour, {QList<QPointF>()});
    // The view made a chart of its own and lets go of it when given another.
    QChart* const made = ui->TrendChart->chart();
    ui->TrendChart->setChart(chart_);
    delete made;
    ui->TrendChart->setRenderHint(QPainter::Antialiasing, false);
    scaleAxes(QDateTime::currentMSecsSinceEpoch() - SpanMinutes[0] * 60000,
              QDateTime::currentMSecsSinceEpoch());
}

bool ChartWindow::listening() const { return observers_.contains(&collector_); }

void ChartWindow::listen()
{
    const bool on = isVisible() || recording();
    if (on && !listening()) {
        // What came while nobody listened is missing: a gap before the next point.
        collector_.restart();
        observers_.add(&collector_);
    } else if (!on && listening()) {
        observers_.remove(&collector_);
    }
    if (isVisible())
        redrawTimer_.start();
    else
        redrawTimer_.stop();
}

void ChartWindow::addRow(const CycleRow& row)
{
    data_.add(row);
    latest_ = row;
    dirty_ = true;
    if (!recording())
        return;
    if (!file_->append(row))
        endRecording(file_->errorString());
}

void ChartWindow::redraw()
{
    showRecordingState();
    if (!dirty_ || ui->PauseBtn->isChecked())
        return;
    dirty_ = false;
    showLatest();
    draw(data_.empty() ? QDateTime::currentMSecsSinceEpoch() : data_.lastMs(), false);
}

// The span up to `last`. Frozen (paused), with the points up to `last` only: what came since the
// view stood still stays out of it.
void ChartWindow::draw(qint64 last, bool frozen)
{
    ++redraws_;
    shownLast_ = last;
    const qint64 span = qint64(SpanMinutes[qMax(0, ui->SpanCB->currentIndex())]) * 60000;
    const auto [from, to] = TimeWindowUpTo(last, span);
    int columns = qMax(50, int(chart_->plotArea().width()));
    qint64 until = to;
    if (frozen) {
        columns = qMax(1, int(columns * double(last - from) / double(to - from)));
        until = last;
    }
    drawSeries(readingRuns_, readingAxis_, ReadingColour,
               data_.runs(ChartData::Series::Reading, from, until, columns));
    drawSeries(currentRuns_, currentAxis_, CurrentColour,
               data_.runs(ChartData::Series::Current, from, until, columns));
    scaleAxes(from, to);
}

void ChartWindow::drawSeries(QList<QLineSeries*>& pool, QValueAxis* axis, const QColor& colour,
                             const QList<QList<QPointF>>& runs)
{
    // One line per run; lines left over from an earlier drawing are emptied, not removed.
    while (pool.size() < runs.size()) {
        auto* line = new QLineSeries;
        line->setPen(QPen(colour, 1.5));
        chart_->addSeries(line);
        line->attachAxis(timeAxis_);
        line->attachAxis(axis);
        pool << line;
    }
    for (int i = 0; i < pool.size(); ++i) {
        if (i < runs.size())
            pool[i]->replace(runs[i]);
        else if (pool[i]->count() > 0)
            pool[i]->clear();
    }
}

void ChartWindow::scaleAxes(qint64 from, qint64 to)
{
    timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(to));
    const QString format = TimeLabelFormat(to - from);
    if (timeAxis_->format() != format) {
        timeAxis_->setFormat(format);
        fitTimeTicks();
    }
    const auto shown = [](const QList<QLineSeries*>& lines) {
        QList<QList<QPointF>> runs;
        for (QLineSeries* line : lines)
            runs << line->points();
        return runs;
    };
    SetRange(readingAxis_, ReadingRange(shown(readingRuns_)));
    SetRange(currentAxis_, CurrentRange(shown(currentRuns_)));
    if (mark4_->count() == 0 || mark4_->at(0).x() != from) {
        mark4_->replace({QPointF(from, LoopLowMa), QPointF(to, LoopLowMa)});
        mark20_->replace({QPointF(from, LoopHighMa), QPointF(to, LoopHighMa)});
    }
}

// As many time labels as the plot's width holds side by side, seven at most: the chart cuts a
// label short that is wider than its share of the axis.
void ChartWindow::fitTimeTicks()
{
    const QFontMetrics metrics(timeAxis_->labelsFont());
    const int label = metrics.horizontalAdvance(QTime(23, 58, 58).toString(timeAxis_->format()));
    const int ticks = TimeTickCount(int(chart_->plotArea().width()), label);
    if (timeAxis_->tickCount() != ticks)
        timeAxis_->setTickCount(ticks);
}

void ChartWindow::showLatest()
{
    const QString none = QStringLiteral("—");
    if (!latest_) {
        ui->InputValueText->setText(none);
        ui->OutputValueText->setText(none);
        return;
    }
    // One decimal separator in the whole window, the axes' one: the locale's.
    const QChar decimal = QLocale().decimalPoint().at(0);
    const QString reading = latest_->readingText(decimal);
    ui->InputValueText->setText(reading.isEmpty() ? none : reading);
    if (!latest_->values[1]) {
        ui->OutputValueText->setText(none);
        return;
    }
    // Four decimals at most, as the main window shows the current where the decimal separator is
    // a comma, whatever the locale: a figure as wide as the box, that does not change the width
    // of the panel (and with it the chart's) from one cycle to the next.
    QString current = FormatOutputCurrent(*latest_->values[1], QLatin1Char(','));
    current.replace(QLatin1Char(','), decimal);
    ui->OutputValueText->setText(current);
}

void ChartWindow::showRecordingState()
{
    const bool on = recording();
    ui->RecordBtn->setEnabled(!on);
    ui->StopBtn->setEnabled(on);
    if (on)
        lastRecording_ = {QStringLiteral("Идёт запись: "), true, file_->path(), file_->rows()};
    const RecordingState& r = lastRecording_;
    QString text = QStringLiteral("Запись не идёт");
    if (!r.words.isEmpty())
        text = r.words + (r.named ? fittedName(r.words, r.path) : QString()) +
               QStringLiteral("\nСтрок: ") + QString::number(r.rows);
    if (ui->sLabel5->text() != text)
        ui->sLabel5->setText(text);
    const QString tip = QDir::toNativeSeparators(r.path);
    if (ui->sLabel5->toolTip() != tip)
        ui->sLabel5->setToolTip(tip);
}

// The file's name, shortened in the middle to what the state line has room for on the line
// after `words` or, where the line breaks after them, on a line of its own.
QString ChartWindow::fittedName(const QString& words, const QString& path) const
{
    const QString name = QFileInfo(path).fileName();
    const QFontMetrics metrics(ui->sLabel5->font());
    const int width = ui->sLabel5->contentsRect().width() - 2 * ui->sLabel5->margin() - 2;
    if (metrics.horizontalAdvance(words + name) <= width)
        return name;
    return metrics.elidedText(name, Qt::ElideMiddle, width);
}

bool ChartWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->sLabel5 && event->type() == QEvent::Resize)
        showRecordingState();
    return QDialog::eventFilter(watched, event);
}

void ChartWindow::PauseBtnClick(bool paused)
{
    if (ui->PauseBtn->isChecked() != paused) {
        ui->PauseBtn->setChecked(paused);
        return;
    }
    if (!paused) {
        dirty_ = true;
        redraw();
    }
}

// Both show their result at once, paused or not: the operator asked for it.
void ChartWindow::ClearBtnClick()
{
    data_.clear();
    latest_.reset();
    dirty_ = false;
    showLatest();
    draw(QDateTime::currentMSecsSinceEpoch(), false);
}

void ChartWindow::SpanCBChange(int index)
{
    if (ui->SpanCB->currentIndex() != index) {
        ui->SpanCB->setCurrentIndex(index);
        return;
    }
    if (ui->PauseBtn->isChecked() && shownLast_ >= 0) {
        draw(shownLast_, true);
        return;
    }
    dirty_ = true;
    redraw();
}

void ChartWindow::RecordBtnClick()
{
    if (recording())
        return;
    const QString path = chooseFile_ ? chooseFile_() : QString();
    if (path.isEmpty())
        return;
    auto file = std::make_unique<CsvRecordFile>(CsvFormat::forLocale(QLocale()));
    if (!file->open(path, MonotonicNowMs())) {
        ShowMessage(QStringLiteral("Не удалось начать запись в файл «%1»:\n%2")
                        .arg(QDir::toNativeSeparators(path), file->errorString()));
        return;
    }
    file_ = std::move(file);
    listen();
    showRecordingState();
}

void ChartWindow::StopBtnClick()
{
    if (!recording())
        return;
    const QString path = file_->path();
    const int rows = file_->rows();
    if (!file_->close()) {
        endRecording(file_->errorString());
        return;
    }
    lastRecording_ = {QStringLiteral("Запись остановлена: "), true, path, rows};
    file_.reset();
    listen();
    showRecordingState();
}

// The file cannot be written: the recording ends, with what it wrote kept; polling goes on.
// The message comes after the core's handler that brought the row has returned.
void ChartWindow::endRecording(const QString& failure)
{
    const QString path = QDir::toNativeSeparators(file_->path());
    const int rows = file_->rows();
    file_->close();
    file_.reset();
    lastRecording_ = {QStringLiteral("Запись прервана: ошибка записи"), false, path, rows};
    QMetaObject::invokeMethod(
        this,
        [this, path, rows, failure] {
            listen();
            showRecordingState();
            ShowMessage(QStringLiteral("Запись в файл «%1» остановлена: %2.\nЗаписано строк: "
                                       "%3, они сохранены в файле.")
                            .arg(path, failure)
                            .arg(rows));
        },
        Qt::QueuedConnection);
}

void ChartWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    listen();
    dirty_ = true;
    redraw();
}

void ChartWindow::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    listen();
}

} // namespace lumo

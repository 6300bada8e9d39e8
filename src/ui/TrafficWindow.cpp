#include "ui/TrafficWindow.h"

#include "platform/ReplaceFile.h"
#include "poll/Observer.h"
#include "ui/Design.h"
#include "ui/Messages.h"
#include "ui_TrafficWindow.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace lumo {

namespace {

// A file is replaced whole or not at all. Anything else that exists under the name (a device, a
// pipe) is written to as it is: replacing it would put a plain file in its place.
bool SaveText(const QString& path, const QByteArray& text, QString& error)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        QFile device(path);
        const bool ok = device.open(QIODevice::WriteOnly) && device.write(text) == text.size() &&
                        device.flush();
        error = device.errorString();
        return ok;
    }
    const platform::ReplaceResult replaced = platform::ReplaceFileWhole(path, text);
    error = replaced.message();
    return replaced.ok();
}

// Paints a line as one line of plain text in its colour. The style's item painting measures the
// text and works out an elided form before it draws, for lines that are never elided: at the
// rate lines come at while polling, that was most of what the window cost.
class LineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        if (selected)
            painter->fillRect(option.rect, option.palette.highlight());
        const QVariant colour = index.data(Qt::ForegroundRole);
        painter->setPen(selected           ? option.palette.highlightedText().color()
                        : colour.isValid() ? colour.value<QColor>()
                                           : option.palette.text().color());
        painter->setFont(option.font);
        painter->drawText(option.rect.adjusted(3, 0, -3, 0),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          index.data(Qt::DisplayRole).toString());
    }

    // Every line as wide as the longest: the list measures only one row (its rows are of one
    // height), and a long line must still be reached with the horizontal scroll bar.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const auto* model = qobject_cast<const TrafficModel*>(index.model());
        if (!model)
            return size;
        if (model->longestLine() != measured_ || option.font != measuredFont_) {
            measured_ = model->longestLine();
            measuredFont_ = option.font;
            width_ = QFontMetrics(option.font).horizontalAdvance(measured_) + 8;
        }
        size.setWidth(qMax(size.width(), width_));
        return size;
    }

private:
    mutable QString measured_;
    mutable QFont measuredFont_;
    mutable int width_ = 0;
};

} // namespace

TrafficWindow::TrafficWindow(ObserverHub& observers, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TrafficWindow>()), observers_(observers),
      tap_([this](TrafficEvent&& e) { model_.add(std::move(e)); })
{
    PrepareDesign();
    ui->setupUi(this);
    ApplyDesign(this);
    SetViewWindowFrame(this);
    setModal(false);

    ui->TrafficList->setModel(&model_);
    ui->TrafficList->setUniformItemSizes(true);
    ui->TrafficList->setItemDelegate(new LineDelegate(ui->TrafficList));
    ui->TrafficList->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    refresh_.setInterval(RefreshMs);
    connect(&refresh_, &QTimer::timeout, this, &TrafficWindow::refresh);
    connect(ui->PauseBtn, &QPushButton::toggled, this, &TrafficWindow::PauseBtnClick);
    connect(ui->ClearBtn, &QPushButton::clicked, this, &TrafficWindow::ClearBtnClick);
    connect(ui->SaveBtn, &QPushButton::clicked, this, &TrafficWindow::SaveBtnClick);

    chooseFile_ = [this] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить обмен"),
                                            QDir::home().filePath(QStringLiteral("обмен.txt")),
                                            QStringLiteral("Текст (*.txt);;Все файлы (*)"));
    };
}

TrafficWindow::~TrafficWindow() { observers_.remove(&tap_); }

bool TrafficWindow::listening() const { return observers_.contains(&tap_); }

void TrafficWindow::listen()
{
    const bool on = isVisible() && !ui->PauseBtn->isChecked();
    if (on) {
        observers_.add(&tap_);
        refresh_.start();
    } else {
        observers_.remove(&tap_);
        refresh_.stop();
        refresh();
    }
}

void TrafficWindow::refresh()
{
    if (!model_.hasPending())
        return;
    // Newest kept in view, unless the operator has scrolled up: then the lines in view stay in
    // view while the oldest are dropped above them.
    QListView* list = ui->TrafficList;
    QScrollBar* bar = list->verticalScrollBar();
    const bool follow = bar->value() >= bar->maximum();
    const int top = list->indexAt(QPoint(0, 0)).row();
    const int dropped = model_.flush();
    if (follow)
        list->scrollToBottom();
    else if (dropped > 0 && top >= 0)
        list->scrollTo(model_.index(qMax(0, top - dropped)), QAbstractItemView::PositionAtTop);
}

void TrafficWindow::PauseBtnClick(bool paused)
{
    if (ui->PauseBtn->isChecked() != paused)
        ui->PauseBtn->setChecked(paused); // comes back here through toggled
    else
        listen();
}

void TrafficWindow::ClearBtnClick() { model_.clear(); }

void TrafficWindow::SaveBtnClick()
{
    refresh();
    const QString path = chooseFile_ ? chooseFile_() : QString();
    if (path.isEmpty())
        return;
    QByteArray text;
    for (const QString& line : model_.lines())
        text += line.toUtf8() + '\n';
    QString error;
    if (!SaveText(path, text, error))
        ShowMessage(QStringLiteral("Не удалось сохранить файл «%1»: %2")
                        .arg(QDir::toNativeSeparators(path), error));
}

void TrafficWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    listen();
}

void TrafficWindow::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    listen();
}

} // namespace lumo

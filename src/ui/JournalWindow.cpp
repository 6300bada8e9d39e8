/*
 * Shows a journal file's entries, newest first, in a read-only table that a timer reloads while
 * the window is shown. Each refresh asks the reader for new lines and reports a failed read or
 * skipped lines in the state label. It rebuilds the table only when the entries' revision differs
 * from the one last shown. showEvent refreshes at once and starts the timer; hideEvent stops it.
 */
#include "ui/JournalWindow.h"

#include "ui/Design.h"
#include "ui_JournalWindow.h"

#include <QHeaderView>
#include <QTableWidgetItem>

namespace lumo {

namespace {

QStringList Cells(const JournalEntry& e)
{
    // An entry without a before value shows a placeholder word, and a non-empty detail follows the
    // outcome after a colon.
    const QString before = e.before ? e.beforeText : QStringLiteral("неизвестно");
    QString outcome = OutcomeText(e.outcome);
    if (!e.detail.isEmpty())
        outcome += QStringLiteral(": ") + e.detail;
    const QString device = e.device.isEmpty()
                               ? QStringLiteral("—")
                               : QStringLiteral("%1, адрес %2").arg(e.device).arg(e.address);
    return {e.sent.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            e.port,
            device,
            e.what,
            QStringLiteral("%1 → %2").arg(before, e.askedText),
            outcome};
}

// Changes whenever the entries do: their number and the outcome lines taken in.
qint64 Revision(const JournalReader& r)
{
    qint64 outcomes = 0;
    for (const JournalEntry& e : r.entries())
        outcomes += e.outcome != JournalOutcome::Pending ? 1 : 0;
    // The entry count sits in the upper 32 bits and the finished outcomes below it. For example, 3
    // entries with 2 not Pending give 3·2^32+2. An outcome arriving for an existing entry still
    // changes the value.
    return r.entries().size() * (qint64(1) << 32) + outcomes;
}

} // namespace

JournalWindow::JournalWindow(const QString& path, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::JournalWindow>()), reader_(path)
{
    PrepareDesign();
    ui->setupUi(this);
    ApplyDesign(this);
    SetViewWindowFrame(this);
    setModal(false);
    ui->PathLabel->setText(path);
    ui->PathLabel->setToolTip(path);
    ui->JournalTable->setColumnCount(Columns);
    ui->JournalTable->setHorizontalHeaderLabels(
        {QStringLiteral("Время"), QStringLiteral("Порт"), QStringLiteral("Прибор"),
         QStringLiteral("Что"), QStringLiteral("Было → стало"), QStringLiteral("Исход")});
    ui->JournalTable->horizontalHeader()->setStretchLastSection(true);
    ui->JournalTable->verticalHeader()->hide();
    refresh_.setInterval(RefreshMs);
    connect(&refresh_, &QTimer::timeout, this, &JournalWindow::refresh);
}

JournalWindow::~JournalWindow() = default;

void JournalWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    refresh();
    refresh_.start();
}

void JournalWindow::hideEvent(QHideEvent* event)
{
    refresh_.stop();
    QDialog::hideEvent(event);
}

void JournalWindow::refresh()
{
    const bool read = reader_.update();
    const QList<qint64> skipped = reader_.takeSkipped();
    QString state =
        read ? QString() : QStringLiteral("Журнал не читается: %1").arg(reader_.error());
    if (!skipped.isEmpty())
        state = QStringLiteral("Пропущены строки, не являющиеся записями журнала: %1")
                    .arg(QString::number(skipped.first()) +
                         (skipped.size() > 1 ? QStringLiteral(" и ещё %1").arg(skipped.size() - 1)
                                             : QString()));
    if (!state.isEmpty() || read)
        ui->StateLabel->setText(state);
    if (Revision(reader_) != shownRevision_)
        fill();
}

void JournalWindow::fill()
{
    const QList<JournalEntry>& entries = reader_.entries();
    QTableWidget* table = ui->JournalTable;
    table->setRowCount(int(entries.size()));
    for (int i = 0; i < entries.size(); ++i) {
        // Row 0 takes the reader's last entry, so the newest entry is on top.
        const QStringList cells = Cells(entries.at(entries.size() - 1 - i));
        for (int c = 0; c < Columns; ++c) {
            auto* item = new QTableWidgetItem(cells.at(c));
            // Without ItemIsEditable, cells can be selected but not edited.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            table->setItem(i, c, item);
        }
    }
    if (shownRevision_ < 0)
        table->resizeColumnsToContents();
    shownRevision_ = Revision(reader_);
}

QString JournalWindow::cell(int row, int column) const
{
    const QTableWidgetItem* item = ui->JournalTable->item(row, column);
    // A cell outside the table, or one with no item, reads as an empty string.
    return item ? item->text() : QString();
}

int JournalWindow::rows() const { return ui->JournalTable->rowCount(); }

} // namespace lumo

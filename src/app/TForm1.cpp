#include "app/TForm1.h"

#include "app/HelpFile.h"
#include "commands/Commands.h"
#include "record/JournalListener.h"
#include "session/Connection.h"
#include "session/DeviceSearch.h"
#include "session/Exchange.h"
#include "transport/NetPortName.h"
#include "ui/ChartWindow.h"
#include "ui/Design.h"
#include "ui/JournalWindow.h"
#include "ui/KeyPreview.h"
#include "ui/Messages.h"
#include "ui/Placement.h"
#include "ui/StatusLine.h"
#include "ui/TMessageForm.h"
#include "ui/TrafficWindow.h"
#include "ui/TskinSelectDlg.h"
#include "ui_TForm1.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

namespace lumo {

TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TForm1>()),
      launcher_(new DocumentLauncher(
          [](const QString& path) { ShowMessage(HelpViewerFailedText(path)); }, this)),
      openDocument_([this](const QString& path) { launcher_->open(path); })
{
    PrepareDesign();
    ui->setupUi(this);
    ApplyDesign(this);
    setUpLook();
    connectControls();
    connectCore();
    watchPortFolders({QStringLiteral("/dev")});
    new KeyPreview(this, Qt::Key_F1, [this] { N7Click(); });
    // F10 opens the menu, as in other desktop programs: the first menu drops down.
    connect(new QShortcut(QKeySequence(Qt::Key_F10), this), &QShortcut::activated, this,
            [this] { ui->MainMenu1->setActiveAction(ui->N1->menuAction()); });
    ui->ConnectBtn->setFocus();
}

TForm1::~TForm1() { observers_.remove(journal_.get()); }

void TForm1::setUpLook()
{
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(AppIcon());
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    move(701, 200);
    KeepOnScreen(this);

    for (QLabel* reading : {ui->ADC_Text, ui->ResultText}) {
        QPalette p = reading->palette();
        p.setColor(QPalette::Window, p.color(QPalette::HighlightedText));
        reading->setPalette(p);
    }
    QPalette p = ui->PointPosEdit->palette();
    p.setColor(QPalette::Base, QColor(245, 245, 245));
    p.setColor(QPalette::Text, Qt::black);
    ui->PointPosEdit->setPalette(p);

    sAlphaList = {QIcon(QStringLiteral(":/images/bullet_ball_red2.png")),
                  QIcon(QStringLiteral(":/images/bullet_ball_green2.png"))};
    ui->ConnectBtn->setIcon(sAlphaList[IndicatorRed]);
    ui->btnFind->setIcon(QIcon(QStringLiteral(":/images/find.png")));

    // Below the designed controls, hidden while it has nothing to say.
    statusLine_ = new StatusLine(this);
    setStatusBar(statusLine_);
    AcceptOnlyListed(ui->InputModeCB);
    const QString noAction =
        QStringLiteral("Кнопка «Вход >>» не выполняет действия: точку задают в поле справа");
    ui->DACminSetBtn->setToolTip(noAction);
    ui->DACmaxSetBtn->setToolTip(noAction);
}

void TForm1::connectControls()
{
    connect(ui->N2, &QAction::triggered, this, &TForm1::N2Click);
    connect(ui->N6, &QAction::triggered, this, &TForm1::N6Click);
    connect(ui->N7, &QAction::triggered, this, &TForm1::N7Click);
    connect(ui->N8, &QAction::triggered, this, &TForm1::N8Click);
    connect(ui->N9, &QAction::triggered, this, &TForm1::N9Click);
    connect(ui->N10, &QAction::triggered, this, &TForm1::N10Click);
    connect(ui->ConnectBtn, &QPushButton::clicked, this, &TForm1::connectClick);
    if (QLineEdit* name = ui->ComboBox1->lineEdit())
        connect(name, &QLineEdit::editingFinished, this,
                [this] { ShowPortNameStart(ui->ComboBox1); });
    connect(ui->btnFind, &QPushButton::clicked, this, &TForm1::btnFindClick);
    connect(ui->DACminEdit, &QLineEdit::textChanged, this, &TForm1::DACminEditChange);
    connect(ui->DACmaxEdit, &QLineEdit::textChanged, this, &TForm1::DACmaxEditChange);
    connect(ui->Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(ui->Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(ui->InputModeCB, &QComboBox::activated, this, &TForm1::InputModeCBSelect);
    connect(ui->PointPosEdit, &SpinEdit::textChanged, this, &TForm1::PointPosEditChange);
    connect(ui->sBitBtn2, &QPushButton::clicked, this, &TForm1::sBitBtn2Click);
    for (QWidget* w :
         {static_cast<QWidget*>(ui->DACminEdit), static_cast<QWidget*>(ui->DACmaxEdit)})
        w->installEventFilter(this);
    for (QPushButton* b : ui->sPanelCtl->findChildren<QPushButton*>())
        b->installEventFilter(this);
    // A wheel turned over the mode list or the decimal point while the pointer merely passes
    // must not reconfigure the device: they take the wheel only once the operator has given them
    // the focus, by a click or by Tab.
    for (QWidget* w :
         {static_cast<QWidget*>(ui->InputModeCB), static_cast<QWidget*>(ui->PointPosEdit)}) {
        w->setFocusPolicy(Qt::StrongFocus);
        w->installEventFilter(this);
    }
}

void TForm1::connectCore()
{
    // A journal that cannot be written is told after the core's step, not inside it.
    journal_ = std::make_unique<JournalListener>(
        [](const JournalEntry& e) { return Journal().record(e); },
        [this](const QString& why) {
            QTimer::singleShot(0, this, [why] {
                ShowMessage(QStringLiteral("%1%2\nФайл журнала: %3")
                                .arg(why.left(1).toUpper(), why.mid(1), JournalPath()));
            });
        });
    observers_.add(journal_.get());
    connect(&ControlsDeleteTimer, &Timer::tick, this, &TForm1::ControlsDeleteTimerTimer);
    writeReport_ = std::make_unique<WriteReport>([this](const QString& text) { showStatus(text); },
                                                 [this] { observers_.remove(writeReport_.get()); });
    connect(&portRescan_, &Timer::tick, this, &TForm1::refreshPortNames);
    connect(&sSkinManager1, &SkinManager::afterChange, this, &TForm1::sSkinManager1AfterChange);
    sSkinManager1.setErrorReport([](const QString& text) { ShowMessage(text); });
}

namespace {

// Return and Enter press a focused push button, as Space does, which is what operators of a
// Windows tool expect. A key held down presses it once.
bool PressedByEnter(QObject* watched, QEvent* event)
{
    auto* button = qobject_cast<QPushButton*>(watched);
    if (!button || event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    if (!key->isAutoRepeat())
        button->click();
    return true;
}

} // namespace

// Entering and leaving a control, as the operator moves the focus within the window. The focus
// a control loses to the menu bar, a menu, a message box or another application is no leaving,
// and getting it back no entering.
bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (PressedByEnter(watched, event))
        return true;
    if (event->type() == QEvent::Wheel && !static_cast<QWidget*>(watched)->hasFocus()) {
        // Passed on to the window underneath, as if the control were not there.
        event->ignore();
        return true;
    }
    const bool in = event->type() == QEvent::FocusIn;
    if (!in && event->type() != QEvent::FocusOut)
        return QMainWindow::eventFilter(watched, event);
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason ||
        reason == Qt::MenuBarFocusReason)
        return false;
    if (watched == ui->DACminEdit)
        in ? DACminEditEnter() : DACminEditExit();
    else if (watched == ui->DACmaxEdit)
        in ? DACmaxEditEnter() : DACmaxEditExit();
    else if (watched == ui->Button3)
        in ? Button3Enter() : Button3Exit();
    else if (watched == ui->Button4)
        in ? Button4Enter() : Button4Exit();
    return false;
}

void TForm1::DACminEditEnter() { HoldPointField(ctx, CalibrationPoint::At4mA); }
void TForm1::DACminEditChange() { PointFieldEdited(ctx, CalibrationPoint::At4mA); }
void TForm1::DACminEditExit() { ReleasePointField(ctx, CalibrationPoint::At4mA); }
// Leaving an apply button without pressing it gives the field back to the device, as leaving the
// field does.
void TForm1::Button3Enter() { HoldPointField(ctx, CalibrationPoint::At4mA); }
void TForm1::Button3Exit() { ReleasePointField(ctx, CalibrationPoint::At4mA); }
void TForm1::Button3Click()
{
    ApplyPoint(ctx, CalibrationPoint::At4mA, ui->DACminEdit->text());
    followWrite();
}

void TForm1::DACmaxEditEnter() { HoldPointField(ctx, CalibrationPoint::At20mA); }
void TForm1::DACmaxEditChange() { PointFieldEdited(ctx, CalibrationPoint::At20mA); }
void TForm1::DACmaxEditExit() { ReleasePointField(ctx, CalibrationPoint::At20mA); }
void TForm1::Button4Enter() { HoldPointField(ctx, CalibrationPoint::At20mA); }
void TForm1::Button4Exit() { ReleasePointField(ctx, CalibrationPoint::At20mA); }
void TForm1::Button4Click()
{
    ApplyPoint(ctx, CalibrationPoint::At20mA, ui->DACmaxEdit->text());
    followWrite();
}

void TForm1::InputModeCBSelect(int index)
{
    SetInputMode(ctx, index);
    followWrite();
}

void TForm1::PointPosEditChange()
{
    PointPositionEdited(ctx);
    followWrite();
}

void TForm1::sBitBtn2Click() { ResetDevice(ctx); }

void TForm1::N2Click()
{
    if (ComPort1.connected())
        ComPort1.close();
    close();
}

void TForm1::N6Click()
{
    if (skinSelectDlg)
        skinSelectDlg->exec();
}

void TForm1::N7Click()
{
    const QString path = FindHelpFile(HelpFileCandidates(QCoreApplication::applicationDirPath()));
    if (!path.isEmpty())
        openDocument_(path);
    else
        ShowMessage(QStringLiteral("Файл справки не найден."));
}

// The view windows have no parent window: a window manager keeps a window above the one it
// belongs to, and these must not cover the main window.
void TForm1::N8Click()
{
    if (!trafficWindow_)
        trafficWindow_ = std::make_unique<TrafficWindow>(observers_);
    ShowBeside(trafficWindow_.get(), this);
}

void TForm1::N9Click()
{
    if (!chartWindow_)
        chartWindow_ = std::make_unique<ChartWindow>(ctx, observers_);
    ShowBeside(chartWindow_.get(), this);
}

void TForm1::N10Click()
{
    if (!journalWindow_)
        journalWindow_ = std::make_unique<JournalWindow>(JournalPath());
    ShowBeside(journalWindow_.get(), this);
}

void TForm1::btnFindClick()
{
    // The port the operator typed is tried first (a pseudo-terminal is in no system list); a
    // network port only when it is the one typed, as it may take long to answer. The typed text
    // stays in the box when nothing was found, rather than the last port tried.
    if (st.LinkBusy)
        return;
    const QString typed = text(Control::ComboBox1);
    QStringList notOpened;
    int tried = 0;
    SearchHooks hooks{*MessageForm, [this] { return isVisible(); }, [this] { FormActivate(); }};
    if (!typed.trimmed().isEmpty() && !IsNetPortName(typed))
        hooks.alsoTry << typed.trimmed();
    hooks.notOpened = [&](const QString& port, const QString& why) {
        notOpened << (why.isEmpty() ? port : why);
    };
    try {
        tried = (ComPort1.enumComPorts() + hooks.alsoTry).size();
    } catch (const ComPortError&) {
        tried = hooks.alsoTry.size();
    }
    lumo::btnFindClick(ctx, hooks);
    if (ComPort1.connected() && indicator() == IndicatorGreen) {
        showStatus(QStringLiteral("Прибор найден на порту %1.").arg(ComPort1.port()));
        return;
    }
    if (!typed.isEmpty())
        ComPort1.setPort(typed);
    setText(Control::ComboBox1, typed);
    if (tried == 0)
        showStatus(QStringLiteral("Прибор не найден: в системе нет последовательных портов."));
    else if (notOpened.size() >= tried)
        showStatus(QStringLiteral("Прибор не найден: ни один порт не открылся.\n") +
                   notOpened.join(QLatin1Char('\n')));
    else if (!notOpened.isEmpty())
        showStatus(QStringLiteral("Прибор не найден на открывшихся портах. Не проверены:\n") +
                   notOpened.join(QLatin1Char('\n')));
    else
        showStatus(QStringLiteral("Прибор не найден ни на одном порту: проверьте кабель, "
                                  "питание и адрес прибора."));
}

// The connect, and what became of it on the status line: a box has told of a port that did not
// open; the rest is said there.
void TForm1::connectClick()
{
    if (st.LinkBusy)
        return;
    const bool wasConnected = ComPort1.connected();
    const QString kind = ConnectBtnClick(ctx);
    const QString port = ComPort1.port();
    if (wasConnected)
        showStatus(QString());
    else if (ComPort1.connected() && indicator() == IndicatorGreen)
        showStatus(QStringLiteral("Подключено: %1 на порту %2.").arg(kind, port));
    else if (!kind.isEmpty() && kind != QLatin1String(ExpectedKind))
        showStatus(QStringLiteral("На порту %1 ответил прибор другого типа: %2, а не %3.")
                       .arg(port, kind, QLatin1String(ExpectedKind)));
    else if (!kind.isEmpty())
        showStatus(
            QStringLiteral("Связь с прибором на порту %1 прервалась при подключении.").arg(port));
    else if (ComPort1.openErrorText().isEmpty())
        showStatus(QStringLiteral("Прибор на порту %1 не ответил: проверьте кабель, питание и "
                                  "адрес прибора.")
                       .arg(port));
    else
        showStatus(QString());
}

void TForm1::followWrite()
{
    if (st.Slots[0].WritePending != 0 && !observers_.contains(writeReport_.get()))
        observers_.add(writeReport_.get());
}

void TForm1::watchPortFolders(const QStringList& folders)
{
    delete portWatcher_;
    portWatcher_ = new QFileSystemWatcher(folders, this);
    // A burst of changes (an adapter brings several nodes) is read once, when it has settled.
    connect(portWatcher_, &QFileSystemWatcher::directoryChanged, this,
            [this] { portRescan_.setEnabled(true); });
}

void TForm1::refreshPortNames()
{
    portRescan_.setEnabled(false);
    // Not while a connect or a search runs (the search's window initialisation reads it), and
    // not under the operator's hands: the list is read again once they are done.
    QComboBox* box = ui->ComboBox1;
    if (st.LinkBusy || st.ExchangeActive || box->view()->isVisible() || box->hasFocus()) {
        portRescan_.setEnabled(true);
        return;
    }
    QStringList names;
    try {
        names = ComPort1.enumComPorts();
    } catch (const ComPortError&) {
        return;
    }
    QStringList shown;
    for (int i = 0; i < box->count(); ++i)
        shown << box->itemText(i);
    if (names != shown)
        setPortNames(names);
}

void TForm1::sSkinManager1AfterChange()
{
    WriteSettingString(QStringLiteral("Settings"), QStringLiteral("Skin"),
                       sSkinManager1.skinName());
}

// Closing the main window in any way ends the program: every wait returns from now on, no timer
// ticks any more, and the application leaves its loop. The port closes with its component.
void TForm1::closeEvent(QCloseEvent* event)
{
    events.setClosing();
    Timer1.setEnabled(false);
    DetectTimer.setEnabled(false);
    ControlsDeleteTimer.setEnabled(false);
    for (QWidget* window :
         {static_cast<QWidget*>(trafficWindow_.get()), static_cast<QWidget*>(chartWindow_.get()),
          static_cast<QWidget*>(journalWindow_.get())})
        if (window)
            window->close();
    QMainWindow::closeEvent(event);
    emit closed();
}

} // namespace lumo

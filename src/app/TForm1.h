#pragma once

#include "common/EventPump.h"
#include "common/Timer.h"
#include "poll/Context.h"
#include "poll/Observer.h"
#include "poll/PollState.h"
#include "poll/View.h"
#include "session/Core.h"
#include "transport/AnyComPort.h"
#include "transport/ComDataPacket.h"
#include "ui/SkinManager.h"

#include <QFont>
#include <QIcon>
#include <QMainWindow>

#include <array>
#include <functional>
#include <memory>

class QComboBox;
class QFileSystemWatcher;

namespace Ui {
class TForm1;
}

namespace lumo {

class ChartWindow;
class JournalListener;
class JournalWindow;
class DocumentLauncher;
class StatusLine;
class WriteReport;
class TMessageForm;
class TrafficWindow;
class TskinSelectDlg;

// Scrolls the port box's text to its start, unless the operator is editing it.
void ShowPortNameStart(QComboBox* box);

// The main window. It owns the poll state and the link for its whole life, connects the controls,
// timers and port to the named handlers, and shows what the core code asks through View.
class TForm1 : public QMainWindow, public View {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // View
    QString text(Control c) const override;
    void setText(Control c, const QString& text) override;
    int indicator() const override { return indicator_; }
    void setIndicator(int image) override;
    void setPortNames(const QStringList& names) override;
    void setInputModes(const QStringList& items) override;
    void setInputModeIndex(int index) override;
    QStringList shownInputModes() const override;
    int shownInputModeIndex() const override;
    void showMessage(const QString& text) override;
    void showStatus(const QString& text) override;
    void showProblem(Control field, const QString& text) override;
    // What the status line under the designed controls says now (empty: it is hidden).
    QString statusText() const;

    Context& context() { return core_.ctx; }
    AnyComPort& port() { return ComPort1; }

    // Opens a document with the application the system associates with it (DocumentLauncher, which
    // tells the operator when nothing could show it). Tests replace it.
    using DocumentOpener = std::function<void(const QString& path)>;
    void setDocumentOpener(DocumentOpener opener) { openDocument_ = std::move(opener); }

    // Menu and buttons.
    void N2Click();
    void N6Click();
    void N7Click();
    // "Обмен с устройством…" and "График…": each window is made at its first use and shown again
    // at later ones.
    void N8Click();
    void N9Click();
    // "Журнал изменений…": the journal of every change made to a device.
    void N10Click();
    void btnFindClick();
    void connectClick();
    // The calibration fields and their apply buttons, the mode list, the decimal point and the
    // reset: each a call into the commands. A field's change handler does nothing while the
    // device's value is being shown in it.
    void DACminEditEnter();
    void DACminEditChange();
    void DACminEditExit();
    void Button3Enter();
    void Button3Exit();
    void Button3Click();
    void DACmaxEditEnter();
    void DACmaxEditChange();
    void DACmaxEditExit();
    void Button4Enter();
    void Button4Exit();
    void Button4Click();
    void InputModeCBSelect(int index);
    void PointPosEditChange();
    void sBitBtn2Click();

    // The port box's list follows the system's serial ports: a change in one of `folders`
    // (the device folder, by default) has the list read again, a moment later. What the
    // operator typed stays.
    void watchPortFolders(const QStringList& folders);
    void refreshPortNames();

    // Window initialisation and the settings file.
    void FormActivate();
    void ControlsDeleteTimerTimer();
    // Shows the window once the first window initialisation has run (at once when it has).
    void showWhenInitialised();
    void LoadSettings();
    void WriteSettingString(const QString& section, const QString& key, const QString& value);
    void sSkinManager1AfterChange();

    // Where the settings file is: the program's own (SettingsFilePath()) unless a test sets one.
    QString settingsFilePath() const;
    void setSettingsFilePath(const QString& path) { settingsPath_ = path; }

private:
    // The device's side of the window: its waits leave room for a network port's round trip.
    static constexpr int ReplyWaitMs = 50;
    Core core_{*this, [] {
                   CoreSetup setup;
                   setup.replyWaitMs = ReplyWaitMs;
                   setup.roundTripAllowance = true;
                   return setup;
               }()};

public:
    // The form's components, under the names of the window design.
    PollState& st = core_.st;
    AnyComPort& ComPort1 = core_.ComPort1;
    ComDataPacket& ComDataPacket1 = core_.ComDataPacket1;
    Timer& Timer1 = core_.Timer1;
    Timer& DetectTimer = core_.DetectTimer;
    Timer ControlsDeleteTimer{100, Qt::CoarseTimer};
    EventPump& events = core_.events;
    SkinManager sSkinManager1;

    // The other windows of the program, created after this one (start-up order).
    TskinSelectDlg* skinSelectDlg = nullptr;
    TMessageForm* MessageForm = nullptr;

    // Everything that listens to the link and the poll cycle.
    ObserverHub& observers() { return core_.hub; }
    TrafficWindow* trafficWindow() const { return trafficWindow_.get(); }
    ChartWindow* chartWindow() const { return chartWindow_.get(); }
    JournalWindow* journalWindow() const { return journalWindow_.get(); }

signals:
    // The window has closed: the program ends.
    void closed();
    // The core has changed what a control shows (a reading, a point, the decimal point, the port
    // box), after the change. For whoever checks every value the window shows as it is shown.
    void shown(lumo::Control control, const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void connectControls();
    void connectCore();
    void setUpLook();
    // The status line tells what becomes of a write the operator's command has queued.
    void followWrite();

    std::unique_ptr<Ui::TForm1> ui;
    StatusLine* statusLine_ = nullptr;
    std::unique_ptr<WriteReport> writeReport_;
    QFileSystemWatcher* portWatcher_ = nullptr;
    Timer portRescan_{300, Qt::CoarseTimer};
    Context& ctx = core_.ctx;
    ObserverHub& observers_ = core_.hub;
    // Gone before the hub they listen to.
    std::unique_ptr<TrafficWindow> trafficWindow_;
    std::unique_ptr<ChartWindow> chartWindow_;
    std::unique_ptr<JournalWindow> journalWindow_;
    // Every write this window sends to a device goes into the journal of changes.
    std::unique_ptr<JournalListener> journal_;
    std::array<QIcon, 2> sAlphaList;
    int indicator_ = IndicatorRed;
    DocumentLauncher* launcher_ = nullptr;
    DocumentOpener openDocument_;
    QString settingsPath_;
    bool showWhenInitialised_ = false;
};

} // namespace lumo

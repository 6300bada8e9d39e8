// The application shell: the main window's design and wiring, start-up, "Выход", help, the
// message box and the error report, the skin dialog and the search's message window.
#include "app/Application.h"
#include "app/HelpFile.h"
#include "app/StartUp.h"
#include "app/TForm1.h"
#include "poll/Readings.h"
#include "poll/ReplyHandler.h"
#include "support/Fixture.h"
#include "ui/Accessibility.h"
#include "ui/ChartWindow.h"
#include "ui/Messages.h"
#include "ui/SpinEdit.h"
#include "ui/TMessageForm.h"
#include "ui/TrafficWindow.h"
#include "ui/TskinSelectDlg.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <pty.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>

using namespace lumo;

namespace {

// What one message box carried when the hook saw it. Tests compare these fields after the box has
// been recorded.
struct Box {
    QString title, text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    Qt::WindowModality modality;
};

// A pseudo-terminal pair; the port opens the slave end.
struct Pty {
    // Both descriptors stay -1 until openpty succeeds. If it fails, path stays empty, and exit()
    // checks that before it uses the device.
    int master = -1, slave = -1;
    QString path;
    // openpty fills both descriptors and writes the slave's device name into the buffer. That name
    // becomes path, which the port is later pointed at.
    Pty()
    {
        // Holds the slave's device name as openpty writes it; a failed call leaves path untouched.
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0)
            path = QString::fromLocal8Bit(name);
    }
    // Closes only the ends still open. hungUp sets slave to -1, so the slave is never closed
    // twice.
    ~Pty()
    {
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }
    // True once no one but our own slave descriptor holds the line.
    bool hungUp()
    {
        ::close(slave);
        // Marked closed so the destructor skips it.
        slave = -1;
        // With our own slave descriptor closed, the master reports POLLHUP only once no other
        // descriptor, such as the port's, still holds the slave. A timeout after 1000 ms makes
        // poll return 0, so the result is false.
        pollfd p{master, POLLIN, 0};
        return ::poll(&p, 1, 1000) == 1 && (p.revents & POLLHUP);
    }
};

// The text a control shows, chosen by its kind: button or label text, line edit text, combo box
// current text, or SpinEdit text. Any other widget, such as the QFrame bevels, yields an empty
// string, which is what controls_data expects for them.
QString captionOf(QWidget* w)
{
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentText();
    if (auto* s = qobject_cast<SpinEdit*>(w))
        return s->text();
    return {};
}

// The width the caption needs, with a button's image and frame.
int neededWidth(QWidget* w)
{
    // The caption's width is measured in the widget's own font, so a design font larger than the
    // window's counts.
    const int text = w->fontMetrics().horizontalAdvance(captionOf(w));
    // A button needs its caption, plus its icon and a 4-pixel gap when it has one, plus 8 for the
    // frame. For example, a 60-pixel caption with a 32-pixel icon needs 60+32+4+8 = 104.
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return text + (b->icon().isNull() ? 0 : b->iconSize().width() + 4) + 8;
    // A label's size hint already covers its text, frame and margins, so the measured text width
    // is not used here.
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->sizeHint().width();
    // Line edits, combo boxes and spin fields are held only to the bare text width.
    return text;
}

} // namespace

// Each test gets a fresh StartUp from init() and loses it in cleanup(). The message boxes and
// document openings of that test are collected in boxes and opened.
class tst_MainWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<StartUp> app;
    // Points into app; it is replaced whenever app is, in init() and in helpWithoutViewer.
    TForm1* form = nullptr;
    // Filled by the message box hook of initTestCase and cleared before every test.
    QList<Box> boxes;
    // Paths the window asked to open through the recording opener set in init().
    QStringList opened;
    // Whether start-up had ControlsDeleteTimer enabled, read before init() turns it off;
    // timersAndStartUp checks it.
    bool initialisationPending = false;

    // Finds a named descendant of the window with type T. A missing name aborts the whole run
    // through qFatal rather than failing one test.
    template <class T = QWidget> T* w(const char* name)
    {
        auto* found = form->findChild<T*>(QLatin1String(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }
    // The texts of the recorded boxes, in the order they came.
    QStringList messages() const
    {
        QStringList texts;
        for (const Box& b : boxes)
            texts << b.text;
        return texts;
    }
    // manual1.pdf beside the test executable. The help tests create it, and cleanup() and
    // initTestCase remove it.
    QString manualPath() const
    {
        return QDir(QCoreApplication::applicationDirPath()).filePath("manual1.pdf");
    }
    // Shows the window and waits until it is active, because focus and key tests only work in the
    // active window.
    void showActive()
    {
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form));
    }

private slots:
    // Runs once, before the first test.
    void initTestCase()
    {
        // As the program does, before any window exists.
        InstallAccessibility();
        // Every QMessageBox the program builds passes through this hook. Recording it lets
        // messages() and the Box fields be compared afterwards.
        setMessageBoxHook([this](QMessageBox& box) {
            boxes << Box{box.windowTitle(), box.text(), box.icon(), box.standardButtons(),
                         box.windowModality()};
        });
        // Removes a manual left by an earlier run, so each help row decides for itself whether one
        // exists.
        QFile::remove(manualPath());
    }

    // Runs before every test.
    void init()
    {
        boxes.clear();
        opened.clear();
        // Only the program name is given, so the port keeps its design value.
        app = std::make_unique<StartUp>(QStringList{"lumo-config"});
        form = app->Form1.get();
        // Replaces the window's opener with one that only records the path, so help tests launch
        // nothing. helpWithoutViewer makes its own StartUp to keep the default opener.
        form->setDocumentOpener([this](const QString& path) { opened << path; });
        // The window initialisation is not under test here: keep it from running meanwhile.
        initialisationPending = form->ControlsDeleteTimer.enabled();
        // The flag is read on the line above before this disables the timer; reversed,
        // initialisationPending would always be false.
        form->ControlsDeleteTimer.setEnabled(false);
    }

    // Destroying the StartUp closes the window and its port before the manual is removed for the
    // next test.
    void cleanup()
    {
        app.reset();
        QFile::remove(manualPath());
    }

    // Each row gives a control's object name, its class, its design rectangle, its caption, and
    // whether it is a label that sizes to its text. For such a label only the top-left corner is
    // fixed.
    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("sizedToText");
        // sized defaults to false, so only the labels marked true are allowed to grow.
        auto row = [](const char* name, const char* kind, QRect g, const char* caption,
                      bool sized = false) {
            QTest::newRow(name) << name << kind << g << QString::fromUtf8(caption) << sized;
        };
        row("sLabel7", "QLabel", {40, 80, 103, 20}, "Режим входа:", true);
        // Bevels are QFrames and show no caption, which captionOf reports as an empty string.
        row("sBevel1", "QFrame", {8, 112, 297, 105}, "");
        row("sLabel1", "QLabel", {80, 136, 74, 20}, "На входе:", true);
        row("sLabel2", "QLabel", {72, 176, 85, 20}, "На выходе:", true);
        row("sBevel2", "QFrame", {8, 224, 145, 129}, "");
        row("sBevel3", "QFrame", {160, 224, 145, 129}, "");
        row("sLabel3", "QLabel", {56, 232, 28, 16}, "4 мА", true);
        row("sLabel4", "QLabel", {208, 232, 35, 16}, "20 мА", true);
        row("Label2", "QLabel", {56, 56, 36, 16}, "Порт:", true);
        row("Label4", "QLabel", {168, 368, 91, 13}, "Позиция запятой:", true);
        row("ConnectBtn", "QPushButton", {8, 2, 120, 41}, "Подключиться");
        row("ComboBox1", "QComboBox", {104, 48, 89, 24}, "");
        row("btnFind", "QPushButton", {208, 2, 89, 41}, "Найти");
        row("InputModeCB", "QComboBox", {160, 80, 145, 26}, "");
        row("ADC_Text", "QLabel", {160, 128, 137, 33}, "0");
        row("ResultText", "QLabel", {160, 168, 137, 33}, "0");
        row("DACminSetBtn", "QPushButton", {16, 256, 51, 25}, "Вход >>");
        row("DACminEdit", "QLineEdit", {74, 256, 71, 24}, "");
        row("DACmaxSetBtn", "QPushButton", {168, 256, 51, 25}, "Вход >>");
        row("DACmaxEdit", "QLineEdit", {226, 256, 71, 24}, "");
        row("Button3", "QPushButton", {16, 320, 129, 25}, "Применить");
        row("Button4", "QPushButton", {168, 320, 129, 25}, "Применить");
        row("sBitBtn2", "QPushButton", {16, 360, 97, 33}, "Сброс настроек");
        // inherits() matches the class name from the meta-object, which includes the namespace.
        row("PointPosEdit", "lumo::SpinEdit", {264, 360, 33, 21}, "0");
    }

    // Every control lies where the design puts it, shows its caption whole, and a label that
    // sizes to its text stays within the panel.
    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        QFETCH(bool, sizedToText);

        auto* panel = w("sPanelCtl");
        auto* c = w(name.toLatin1().constData());
        // On failure the message gives the class the control really has.
        QVERIFY2(c->inherits(kind.toLatin1().constData()), c->metaObject()->className());
        // Each control must be a direct child of the panel, not of a nested widget.
        QCOMPARE(c->parentWidget(), panel);
        QCOMPARE(captionOf(c), caption);
        // A label sized to its text keeps the design's top-left corner, takes its size hint, and
        // must still fit inside the panel.
        if (sizedToText) {
            QCOMPARE(c->pos(), geometry.topLeft());
            QCOMPARE(c->size(), c->sizeHint());
            QVERIFY(panel->rect().contains(c->geometry()));
        } else {
            QCOMPARE(c->geometry(), geometry);
        }
        // QFontInfo reports the face actually resolved for the control, not the one requested.
        QCOMPARE(QFontInfo(c->font()).family(), QString("Liberation Sans"));
        // The failure message gives the width needed next to the width the control has.
        QVERIFY2(neededWidth(c) <= c->width(),
                 qPrintable(QString("%1 needs %2").arg(neededWidth(c)).arg(c->width())));
        // isVisibleTo holds once the window is shown, even though the window itself is not shown
        // here.
        QVERIFY(c->isVisibleTo(form));
    }

    void fontsAndLook()
    {
        // The window's design font; controls that do not set their own inherit it.
        QCOMPARE(form->font().pixelSize(), 11);
        QCOMPARE(form->font().family(), QString("MS Sans Serif"));
        QCOMPARE(w("sLabel7")->font().pixelSize(), 16);
        QCOMPARE(w("Label2")->font().pixelSize(), 13);
        QCOMPARE(w("Label4")->font().pixelSize(), 11);
        QCOMPARE(w("InputModeCB")->font().family(), QString("Arial"));
        QCOMPARE(w("InputModeCB")->font().pixelSize(), 16);
        // The design faces map to a font that exists here, not to a wide fallback.
        QCOMPARE(QFontInfo(w("sLabel7")->font()).family(), QString("Liberation Sans"));
        // Both readings are large, right-aligned, sunken, and filled with the palette's
        // HighlightedText colour as background.
        for (const char* reading : {"ADC_Text", "ResultText"}) {
            auto* l = w<QLabel>(reading);
            QCOMPARE(l->font().pixelSize(), 24);
            QVERIFY(l->alignment() & Qt::AlignRight);
            QCOMPARE(l->frameShadow(), QFrame::Sunken);
            QVERIFY(l->autoFillBackground());
            QCOMPARE(l->palette().color(QPalette::Window),
                     l->palette().color(QPalette::HighlightedText));
        }
        // The decimal point field steps within 0 to 8 and has a light grey base.
        auto* spin = w<SpinEdit>("PointPosEdit");
        QCOMPARE(spin->minimum(), 0);
        QCOMPARE(spin->maximum(), 8);
        QCOMPARE(spin->palette().color(QPalette::Base), QColor(245, 245, 245));
        QCOMPARE(w<QPushButton>("btnFind")->toolTip(), QString("Найти прибор"));
        QCOMPARE(w<QPushButton>("btnFind")->iconSize(), QSize(32, 32));
        QVERIFY(!w<QPushButton>("btnFind")->icon().isNull());
        QVERIFY(w<QComboBox>("ComboBox1")->isEditable());
        QVERIFY(w<QComboBox>("InputModeCB")->isEditable());
        // ADCcb and DACcb exist as check boxes but stay hidden when the window is shown.
        for (const char* hidden : {"ADCcb", "DACcb"}) {
            QVERIFY(w(hidden)->inherits("QCheckBox"));
            QVERIFY(!w(hidden)->isVisibleTo(form));
        }
    }

    void window()
    {
        QCOMPARE(form->windowTitle(), QString("Настройка ЛУМО 4-20"));
        // The design's position on the screen.
        QCOMPARE(form->pos(), QPoint(701, 200));
        QVERIFY(!form->windowIcon().isNull());
        const auto flags = form->windowFlags();
        // There is no maximise button; the window's size is fixed.
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        // Shown, so that the menu bar has its real height before the layout is checked.
        showActive();
        // The panel fills the client area below the menu bar; the window keeps its size.
        auto* panel = w("sPanelCtl");
        QCOMPARE(form->centralWidget(), panel);
        QCOMPARE(panel->size(), QSize(315, 407));
        QCOMPARE(panel->y(), form->menuBar()->height());
        // With a 22-pixel menu bar, for example, the window is 315 by 429.
        QCOMPARE(form->size(), QSize(315, 407 + form->menuBar()->height()));
        // Equal minimum and maximum sizes keep the window from being resized.
        QCOMPARE(form->minimumSize(), form->maximumSize());
    }

    void menu()
    {
        const auto bar = form->menuBar()->actions();
        // Three top-level items. Only "Вид" opens a submenu, of four items; "Выход" and "Помощь"
        // act directly.
        QCOMPARE(bar.size(), 3);
        QCOMPARE(bar[0]->text(), QString("Вид"));
        QVERIFY(bar[0]->menu());
        QCOMPARE(bar[0]->menu()->objectName(), QString("N1"));
        const auto view = bar[0]->menu()->actions();
        QCOMPARE(view.size(), 4);
        QCOMPARE(view[0]->objectName(), QString("N6"));
        QCOMPARE(view[0]->text(), QString("Оформление"));
        QCOMPARE(view[1]->objectName(), QString("N8"));
        QCOMPARE(view[1]->text(), QString("Обмен с устройством…"));
        QCOMPARE(view[2]->objectName(), QString("N9"));
        QCOMPARE(view[2]->text(), QString("График…"));
        QCOMPARE(view[3]->objectName(), QString("N10"));
        QCOMPARE(view[3]->text(), QString("Журнал изменений…"));
        QCOMPARE(bar[1]->objectName(), QString("N2"));
        QCOMPARE(bar[1]->text(), QString("Выход"));
        QVERIFY(!bar[1]->menu());
        QCOMPARE(bar[2]->objectName(), QString("N7"));
        QCOMPARE(bar[2]->text(), QString("Помощь"));
        QVERIFY(!bar[2]->menu());
    }

    // The three timers are disabled with the window; start-up enables only ControlsDeleteTimer,
    // whose first tick disables it again.
    // "Обмен с устройством…" and "График…": each window made at its first use, shown again at
    // later ones, non-modal, closed with the main window; they listen to the core only while
    // open (the journal of changes listens always).
    void viewWindows()
    {
        showActive();
        // Neither window exists before its menu item is used for the first time.
        QVERIFY(!form->trafficWindow() && !form->chartWindow());
        // Maps a menu item's object name to the accessor for the window it opens.
        const auto window = [this](const QString& item) -> QWidget* {
            if (item == "N8")
                return form->trafficWindow();
            return form->chartWindow();
        };
        // For each item, the first trigger makes and shows the window, closing hides it, and the
        // second trigger shows it again.
        for (const char* item : {"N8", "N9"}) {
            w<QAction>(item)->trigger();
            QWidget* made = window(item);
            QVERIFY(made);
            QVERIFY(made->isVisible());
            QVERIFY(!made->isModal());
            made->close();
            QVERIFY(!made->isVisible());
            w<QAction>(item)->trigger();
            // The same object comes back; the window is not made anew.
            QCOMPARE(window(item), made);
            QVERIFY(made->isVisible());
        }
        QVERIFY(form->trafficWindow()->listening() && form->chartWindow()->listening());
        // Opening the windows raises no message box.
        QVERIFY(boxes.isEmpty());

        // Closing the main window hides both view windows and stops their listening.
        form->close();
        QVERIFY(!form->trafficWindow()->isVisible());
        QVERIFY(!form->chartWindow()->isVisible());
        QVERIFY(!form->trafficWindow()->listening() && !form->chartWindow()->listening());
    }

    void timersAndStartUp()
    {
        // A window made outside StartUp shows the design's defaults: intervals, all timers off,
        // port closed.
        TForm1 bare;
        QCOMPARE(bare.Timer1.interval(), 10);
        QCOMPARE(bare.DetectTimer.interval(), 50);
        QCOMPARE(bare.ControlsDeleteTimer.interval(), 100);
        QVERIFY(!bare.Timer1.enabled());
        QVERIFY(!bare.DetectTimer.enabled());
        QVERIFY(!bare.ControlsDeleteTimer.enabled());
        QVERIFY(!bare.ComPort1.connected());
        // The design's port name, used unless the command line gives another (see
        // portFromCommandLine).
        QCOMPARE(bare.ComPort1.port(), QString("COM3"));

        // Start-up had enabled ControlsDeleteTimer before init() turned it off.
        QVERIFY(initialisationPending);
        QVERIFY(!form->Timer1.enabled());
        QVERIFY(!form->DetectTimer.enabled());
        // Start-up makes the skin dialog and the message window, both hidden.
        QVERIFY(form->skinSelectDlg && !form->skinSelectDlg->isVisible());
        QVERIFY(form->MessageForm && !form->MessageForm->isVisible());
        QCOMPARE(form->sSkinManager1.skinName(), QString("Pulsar (internal)"));
        // The port list starts empty, and the indicator starts red.
        QCOMPARE(w<QComboBox>("ComboBox1")->count(), 0);
        QCOMPARE(form->indicator(), IndicatorRed);

        // Re-enables the timer and waits up to 1000 ms for its first tick.
        QSignalSpy ticks(&form->ControlsDeleteTimer, &Timer::tick);
        form->ControlsDeleteTimer.setEnabled(true);
        QVERIFY(ticks.wait(1000));
        // The first tick turned the timer off again.
        QVERIFY(!form->ControlsDeleteTimer.enabled());
        // 250 ms is two and a half intervals of 100 ms, enough for a second tick to show up if the
        // timer had kept running.
        QTest::qWait(250);
        QCOMPARE(ticks.size(), 1);
    }

    void portFromCommandLine()
    {
        // --port followed by a path overrides the design's COM3.
        StartUp other({"lumo-config", "--port", "/dev/ttyUSB7"});
        QCOMPARE(other.Form1->ComPort1.port(), QString("/dev/ttyUSB7"));
    }

    void focusOrder()
    {
        showActive();
        // Each point's field is followed by its own "Применить".
        const QStringList expected{"ConnectBtn",   "InputModeCB", "DACminSetBtn", "DACminEdit",
                                   "Button3",      "DACmaxSetBtn", "DACmaxEdit",  "Button4",
                                   "PointPosEdit", "btnFind",     "sBitBtn2",     "ComboBox1",
                                   "ConnectBtn"};
        // Walks up from the focused widget to the nearest one named in the list, since focus may
        // rest on an inner child widget of a control.
        auto focused = [&] {
            for (QWidget* f = QApplication::focusWidget(); f; f = f->parentWidget())
                if (expected.contains(f->objectName()))
                    return f->objectName();
            return QString();
        };
        // The first entry is the focus as the window is shown. The list ends with ConnectBtn
        // again, so twelve Tab presses go all the way round the chain.
        QStringList seen{focused()};
        for (int i = 1; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            seen << focused();
        }
        QCOMPARE(seen, expected);
    }

    void exit_data()
    {
        // One row exits through the "Выход" menu item, the other through the window's close box.
        QTest::addColumn<bool>("viaMenu");
        QTest::newRow("Выход") << true;
        QTest::newRow("close box") << false;
    }

    // "Выход" closes the port, then the window; the close box leaves the port to the window's
    // destruction. Either way the program is told to end and no wait goes on.
    void exit()
    {
        QFETCH(bool, viaMenu);
        // A real terminal device, so that opening the port succeeds without hardware.
        Pty pty;
        // An empty path means openpty failed.
        QVERIFY(!pty.path.isEmpty());
        form->ComPort1.setPort(pty.path);
        form->ComPort1.open();
        QVERIFY(form->ComPort1.connected());
        showActive();
        QSignalSpy closed(form, &TForm1::closed);

        if (viaMenu)
            w<QAction>("N2")->trigger();
        else
            form->close();

        // Either way, closed is emitted exactly once.
        QCOMPARE(closed.size(), 1);
        QVERIFY(!form->isVisible());
        QVERIFY(form->events.closing());
        // Through the menu, the port is closed before the window goes. Through the close box, it
        // is still open until the window is destroyed.
        QCOMPARE(form->ComPort1.connected(), !viaMenu);
        // Destroying the StartUp destroys the window; hungUp then shows the port let go of the
        // slave in both rows.
        app.reset();
        QVERIFY(pty.hungUp());
    }

    // Key 0 stands for the "Помощь" menu item. F1 opens help with any modifiers, while F2 does
    // nothing. Every case is run with the manual present and absent, ten rows in all.
    void help_data()
    {
        QTest::addColumn<bool>("manual");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("opens");
        const int menu = 0;
        for (bool manual : {true, false}) {
            const char* m = manual ? "with manual" : "without manual";
            QTest::addRow("Помощь, %s", m) << manual << menu << 0 << true;
            QTest::addRow("F1, %s", m) << manual << int(Qt::Key_F1) << 0 << true;
            QTest::addRow("Ctrl+F1, %s", m)
                << manual << int(Qt::Key_F1) << int(Qt::ControlModifier) << true;
            QTest::addRow("Shift+Alt+F1, %s", m)
                << manual << int(Qt::Key_F1) << int(Qt::ShiftModifier | Qt::AltModifier) << true;
            QTest::addRow("F2, %s", m) << manual << int(Qt::Key_F2) << 0 << false;
        }
    }

    // "Помощь" and F1 released on any control open manual1.pdf beside the executable; without it
    // they say so.
    void help()
    {
        QFETCH(bool, manual);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, opens);
        // An empty file is enough; only its existence is looked at.
        if (manual) {
            QFile f(manualPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // Help is reached either through the menu item or by releasing a key on a calibration
        // field, DACminEdit.
        if (key == 0)
            w<QAction>("N7")->trigger();
        else
            QTest::keyRelease(w("DACminEdit"), Qt::Key(key), Qt::KeyboardModifiers(modifiers));

        const QStringList noMessages;
        // Three outcomes: F2 does nothing, an existing manual is opened without a word, and a
        // missing one is reported in a message box.
        if (!opens) {
            QCOMPARE(opened, QStringList());
            QCOMPARE(messages(), noMessages);
        } else if (manual) {
            QCOMPARE(opened, QStringList{manualPath()});
            QCOMPARE(messages(), noMessages);
        } else {
            QCOMPARE(opened, QStringList());
            QCOMPARE(messages(), QStringList{"Файл справки не найден."});
        }
    }

    // The desktop's way of opening the manual stood in for by an xdg-open of the test's own:
    // when nothing can show the manual, the operator is told so in the window, with its path;
    // when it opens, or its viewer is still open, nothing is said, and a viewer still open when
    // the window goes away keeps running.
    void helpWithoutViewer_data()
    {
        // The last row leaves a background sleep running, writes its pid to xdg-open.viewer beside
        // the script, and waits for it.
        QTest::addColumn<QString>("xdgOpen"); // the script's body; empty: no xdg-open at all
        QTest::addColumn<bool>("told");
        QTest::newRow("no application for PDF") << "exit 3" << true;
        QTest::newRow("the application failed") << "exit 4" << true;
        QTest::newRow("no xdg-open") << "" << true;
        QTest::newRow("opened") << "exit 0" << false;
        QTest::newRow("viewer still open") << "sleep 60 & echo $! >\"$0.viewer\"; wait" << false;
    }

    void helpWithoutViewer()
    {
        QFETCH(QString, xdgOpen);
        QFETCH(bool, told);
        // This directory alone becomes PATH while F1 is handled.
        QTemporaryDir bin;
        const QString ran = bin.filePath("xdg-open.ran");
        if (!xdgOpen.isEmpty()) {
            QFile script(bin.filePath("xdg-open"));
            QVERIFY(script.open(QIODevice::WriteOnly));
            // The script first sets its own PATH to the system directories, so echo and sleep are
            // found. It then writes its first argument to xdg-open.ran and runs the row's body.
            script.write(QStringLiteral("#!/bin/sh\nPATH=/usr/bin:/bin\necho \"$1\" >\"$0.ran\"\n%1\n")
                             .arg(xdgOpen)
                             .toUtf8());
            script.close();
            // Without the owner's execute bit, the PATH lookup would pass the script by.
            QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));
        }
        // The manual must exist, so that any message is about the viewer, not about a missing
        // file.
        QFile manual(manualPath());
        QVERIFY(manual.open(QIODevice::WriteOnly));
        manual.close();
        // The window with the desktop's opener, not the recording one of init().
        app = std::make_unique<StartUp>(QStringList{"lumo-config"});
        form = app->Form1.get();
        // As in init(), the window initialisation is kept from running.
        form->ControlsDeleteTimer.setEnabled(false);
        const QByteArray path = qgetenv("PATH");
        // PATH is switched only around the key release and restored right after, so that during F1
        // only the script can be found as xdg-open.
        qputenv("PATH", bin.path().toUtf8());
        QTest::keyRelease(w("DACminEdit"), Qt::Key_F1);
        qputenv("PATH", path);

        // The expected text comes from HelpViewerFailedText; the next line makes sure it really
        // names the manual's path.
        const QStringList tellsWithPath{HelpViewerFailedText(manualPath())};
        QVERIFY(tellsWithPath.first().contains(manualPath()));
        if (told) {
            // QTRY retries for up to five seconds, because the outcome may be reported after the
            // key event has returned.
            QTRY_COMPARE(messages(), tellsWithPath);
        } else {
            // Waits until the script has run, then 300 ms more for any late message to arrive.
            QTRY_VERIFY(QFile::exists(ran));
            QTest::qWait(300);
            QCOMPARE(messages(), QStringList());
        }
        // The script was given the manual's path as its argument.
        if (!xdgOpen.isEmpty()) {
            QFile f(ran);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll().trimmed(), manualPath().toUtf8());
        }
        const QString viewerPid = bin.filePath("xdg-open.viewer");
        // Only the row whose script waits has a viewer still running.
        if (xdgOpen.contains("wait")) {
            QTRY_VERIFY(QFile::exists(viewerPid));
            // The window goes away while the viewer is still running.
            app.reset();
            QFile f(viewerPid);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const pid_t viewer = f.readAll().trimmed().toInt();
            QVERIFY(viewer > 0);
            // Running, not merely a zombie nobody has reaped yet.
            QFile stat(QString("/proc/%1/stat").arg(viewer));
            QVERIFY2(stat.open(QIODevice::ReadOnly), "the viewer ended with the window");
            const QByteArray fields = stat.readAll();
            // In /proc/<pid>/stat the state letter follows the ") " that closes the command name.
            // The last ')' is used in case the name itself contains one, and 'Z' marks a zombie.
            QVERIFY2(fields.mid(fields.lastIndexOf(')') + 2, 1) != "Z",
                     "the viewer ended with the window");
            ::kill(viewer, SIGTERM);
        }
    }

    // Assistive technology reads each combo box under its caption with the text it shows as its
    // value, and each reading under its name with the figure it shows as value and as text.
    void accessibleNamesAndValues_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        // The values shown are set at the start of accessibleNamesAndValues.
        QTest::newRow("port") << "ComboBox1" << int(QAccessible::ComboBox) << "Порт"
                              << "/dev/pts/6";
        QTest::newRow("input mode") << "InputModeCB" << int(QAccessible::ComboBox)
                                    << "Режим входа" << "0-20";
        QTest::newRow("input reading") << "ADC_Text" << int(QAccessible::StaticText)
                                       << "На входе" << "12,3";
        QTest::newRow("output current") << "ResultText" << int(QAccessible::StaticText)
                                        << "На выходе, мА" << "4,0000";
    }

    void accessibleNamesAndValues()
    {
        QFETCH(QString, control);
        QFETCH(int, role);
        QFETCH(QString, name);
        QFETCH(QString, value);
        // The port names, the input modes and both readings are filled before the interfaces are
        // queried.
        form->setPortNames({"/dev/ttyS0", "/dev/pts/6"});
        form->setText(Control::ComboBox1, "/dev/pts/6");
        form->setInputModes({"4-20", "0-20"});
        form->setInputModeIndex(1);
        form->setText(Control::ADC_Text, "12,3");
        form->setText(Control::ResultText, "4,0000");

        // The interface comes from the accessibility support installed in initTestCase.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w(qPrintable(control)));
        QVERIFY(a);
        QCOMPARE(int(a->role()), role);
        QCOMPARE(a->text(QAccessible::Name), name);
        QCOMPARE(a->text(QAccessible::Value), value);
        // A combo box has two children, the list and the line edit. Its line edit, child 1, holds
        // the same text as the combo box's value, and the box offers the show-menu action.
        if (role == QAccessible::ComboBox) {
            // Its children are the drop-down list and the line edit, which holds the value.
            QCOMPARE(a->childCount(), 2);
            QAccessibleInterface* edit = a->child(1);
            QVERIFY(edit && edit->textInterface());
            QAccessibleTextInterface* text = edit->textInterface();
            QCOMPARE(text->text(0, text->characterCount()), value);
            QCOMPARE(a->indexOfChild(edit), 1);
            QVERIFY(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
        } else {
            // A reading offers its figure through its text interface as well as its value.
            QAccessibleTextInterface* text = a->textInterface();
            QVERIFY(text);
            QCOMPARE(text->text(0, text->characterCount()), value);
        }
    }

    void messageBox()
    {
        // ShowMessage shows the window's title with no icon, only Ok, and application-wide
        // modality.
        ShowMessage("Порт занят");
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QString("ЛУМО 4-20"));
        QCOMPARE(boxes[0].text, QString("Порт занят"));
        QCOMPARE(boxes[0].icon, QMessageBox::NoIcon);
        QCOMPARE(boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(boxes[0].modality, Qt::ApplicationModal);
        // The window's own showMessage goes through the same hook.
        form->showMessage("через окно");
        QCOMPARE(messages().last(), QString("через окно"));
    }

    void errorReport_data()
    {
        // One row throws a std::exception, the other a plain int.
        QTest::addColumn<bool>("standard");
        QTest::addColumn<QString>("shown");
        QTest::newRow("std::exception") << true << "Ошибка открытия порта";
        QTest::newRow("anything else") << false << "Неизвестная ошибка.";
    }

    // An error escaping an event handler is shown, and the next events are handled as usual.
    void errorReport()
    {
        QFETCH(bool, standard);
        QFETCH(QString, shown);
        QPushButton button("throw");
        int clicks = 0;
        // Only the first click throws; the second only counts, to show handling goes on.
        connect(&button, &QPushButton::clicked, this, [&] {
            ++clicks;
            if (clicks > 1)
                return;
            if (standard)
                throw std::runtime_error("Ошибка открытия порта");
            throw 42;
        });
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QTest::mouseClick(&button, Qt::LeftButton);
        // For a std::exception the text of what() is shown; for anything else a fixed text.
        QCOMPARE(messages(), QStringList{shown});

        bool later = false;
        // A zero-time timer that fires shows the event loop still runs after the throw.
        QTimer::singleShot(0, this, [&] { later = true; });
        QTRY_VERIFY(later);
        QTest::mouseClick(&button, Qt::LeftButton);
        // The second click reached the handler and added no message.
        QCOMPARE(clicks, 2);
        QCOMPARE(messages().size(), 1);
    }

    // What the core code writes shows in the controls; a change reaches the change handler
    // only when the text really changes.
    void viewTexts_data()
    {
        QTest::addColumn<int>("control");
        QTest::addColumn<QString>("name");
        // Each row pairs a Control value with the object name of the widget it drives.
        QTest::newRow("ADC_Text") << int(Control::ADC_Text) << "ADC_Text";
        QTest::newRow("ResultText") << int(Control::ResultText) << "ResultText";
        QTest::newRow("DACminEdit") << int(Control::DACminEdit) << "DACminEdit";
        QTest::newRow("DACmaxEdit") << int(Control::DACmaxEdit) << "DACmaxEdit";
        QTest::newRow("PointPosEdit") << int(Control::PointPosEdit) << "PointPosEdit";
        QTest::newRow("ComboBox1") << int(Control::ComboBox1) << "ComboBox1";
    }

    void viewTexts()
    {
        QFETCH(int, control);
        QFETCH(QString, name);
        const auto c = Control(control);
        auto* widget = w(name.toLatin1().constData());
        // Only the line edits and the spin field get a spy. For the labels and the combo box the
        // change counts are not checked.
        std::unique_ptr<QSignalSpy> changes;
        if (auto* e = qobject_cast<QLineEdit*>(widget))
            changes = std::make_unique<QSignalSpy>(e, &QLineEdit::textChanged);
        else if (auto* s = qobject_cast<SpinEdit*>(widget))
            changes = std::make_unique<QSignalSpy>(s, &SpinEdit::textChanged);

        form->setText(c, "12");
        QCOMPARE(form->text(c), QString("12"));
        QCOMPARE(captionOf(widget), QString("12"));
        // Setting the same text again emits no second textChanged.
        form->setText(c, "12");
        if (changes)
            QCOMPARE(changes->size(), 1);
        // A comma decimal and a minus sign are kept as given.
        form->setText(c, "-0,05");
        QCOMPARE(form->text(c), QString("-0,05"));
        if (changes)
            QCOMPARE(changes->size(), 2);
    }

    void portListKeepsItsText()
    {
        auto* combo = w<QComboBox>("ComboBox1");
        // The text is set before the list exists and survives the list being filled, emptied and
        // refilled.
        form->setText(Control::ComboBox1, "COM3");
        form->setPortNames({"COM1", "COM3", "COM4"});
        QCOMPARE(combo->count(), 3);
        QCOMPARE(form->text(Control::ComboBox1), QString("COM3"));
        // The list holds "COM3", so it becomes the current item, index 1.
        QCOMPARE(combo->currentIndex(), 1);
        form->setPortNames({});
        QCOMPARE(combo->count(), 0);
        QCOMPARE(form->text(Control::ComboBox1), QString("COM3"));
        form->setPortNames({"COM1"});
        // A name missing from the list is still accepted, since the combo box is editable.
        form->setText(Control::ComboBox1, "/dev/pts/4");
        QCOMPARE(form->text(Control::ComboBox1), QString("/dev/pts/4"));
    }

    void inputModes()
    {
        auto* combo = w<QComboBox>("InputModeCB");
        // Filling the list leaves no mode selected.
        form->setInputModes({"4-20mA", "0-10V", "Pt100"});
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->currentIndex(), -1);
        form->setInputModeIndex(2);
        QCOMPARE(combo->currentText(), QString("Pt100"));
        // Index 3 lies outside three modes, so the selection is cleared, as with -1.
        form->setInputModeIndex(3);
        QCOMPARE(combo->currentIndex(), -1);
        QCOMPARE(combo->currentText(), QString());
        form->setInputModeIndex(1);
        form->setInputModeIndex(-1);
        QCOMPARE(combo->currentIndex(), -1);
    }

    // The indicator switches ConnectBtn's image between the red and the green ball.
    void indicator()
    {
        auto* button = w<QPushButton>("ConnectBtn");
        // The colour at the centre of the icon drawn at 32 by 32; one channel must exceed twice
        // the other.
        auto centre = [&] { return button->icon().pixmap(32, 32).toImage().pixelColor(16, 16); };
        QVERIFY(centre().red() > 2 * centre().green());
        form->setIndicator(IndicatorGreen);
        QCOMPARE(form->indicator(), IndicatorGreen);
        QVERIFY(centre().green() > 2 * centre().red());
        form->setIndicator(IndicatorRed);
        QCOMPARE(form->indicator(), IndicatorRed);
        QVERIFY(centre().red() > 2 * centre().green());
    }

    // The decimal point field takes any text; its arrows step within 0 to 8.
    void spinEdit_data()
    {
        // after is the field's text once the key has been pressed; key 0 means no key is pressed.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("after");
        QTest::newRow("up") << "3" << int(Qt::Key_Up) << "4";
        QTest::newRow("down") << "3" << int(Qt::Key_Down) << "2";
        QTest::newRow("up at the maximum") << "8" << int(Qt::Key_Up) << "8";
        QTest::newRow("down at the minimum") << "0" << int(Qt::Key_Down) << "0";
        // Above the range, a step down lands on the maximum 8, not on 11.
        QTest::newRow("above the range") << "12" << int(Qt::Key_Down) << "8";
        // Text with no number counts as 0, so a step up gives 1.
        QTest::newRow("no number") << "x" << int(Qt::Key_Up) << "1";
        QTest::newRow("typed 9 stays") << "9" << 0 << "9";
    }

    void spinEdit()
    {
        QFETCH(QString, text);
        QFETCH(int, key);
        QFETCH(QString, after);
        auto* spin = w<SpinEdit>("PointPosEdit");
        spin->setText(text);
        // A 0 key leaves the typed text as it is, even outside the range.
        if (key)
            QTest::keyClick(spin, Qt::Key(key));
        QCOMPARE(spin->text(), after);
    }

    // The controls reach the operator's commands.
    void commandsWired()
    {
        // Writes go through the first poll slot.
        auto& slot0 = form->st.Slots[0];
        // Setting the decimal point queues a write of 3 to register 33.
        w<SpinEdit>("PointPosEdit")->setText("3");
        QVERIFY(slot0.WritePending);
        QCOMPARE(slot0.WriteRegister, uint16_t(33));
        QCOMPARE(slot0.WriteValue, uint16_t(3));

        form->setInputModes({"a", "b", "c"});
        // Choosing mode 2 queues a write of 2 to register 304.
        emit w<QComboBox>("InputModeCB")->activated(2);
        QCOMPARE(slot0.WriteRegister, uint16_t(304));
        QCOMPARE(slot0.WriteValue, uint16_t(2));
    }

    // The device's values shown in the fields are no edits of the operator's: the decimal point
    // shown writes nothing back, a point shown leaves its field the device's. Typed, they are.
    void deviceValuesAreNoEdits()
    {
        auto& st = form->st;
        // Showing the device's decimal point queues no write.
        form->showPointPosition(5);
        QCOMPARE(w<SpinEdit>("PointPosEdit")->text(), QString("5"));
        QCOMPARE(st.Slots[0].WritePending, uint16_t(0));
        // The field shows the value over ten with the remainder dropped toward zero: 1234 shows
        // "123", -55 shows "-5".
        form->showPoint(CalibrationPoint::At4mA, 1234);
        form->showPoint(CalibrationPoint::At20mA, -55);
        QCOMPARE(w<QLineEdit>("DACminEdit")->text(), QString("123"));
        QCOMPARE(w<QLineEdit>("DACmaxEdit")->text(), QString("-5"));
        QVERIFY(!st.DACminEditing);
        QVERIFY(!st.DACmaxEditing);

        // Typing into a field makes it the operator's, and a typed decimal point is written.
        w<QLineEdit>("DACminEdit")->setText("7");
        QVERIFY(st.DACminEditing);
        w<SpinEdit>("PointPosEdit")->setText("6");
        QCOMPARE(st.Slots[0].WritePending, uint16_t(1));
        QCOMPARE(st.Slots[0].WriteValue, uint16_t(6));
    }

    // Entering and leaving the calibration fields runs their handlers; the focus that a field
    // loses to another window for a while is no leaving, and getting it back no entering.
    void editingFlags()
    {
        showActive();
        auto& st = form->st;
        // Reaching the field through Tab counts as entering it.
        w("DACminEdit")->setFocus(Qt::TabFocusReason);
        QVERIFY(st.DACminEditing);
        // Moving focus to another control counts as leaving.
        w("ComboBox1")->setFocus(Qt::MouseFocusReason);
        QVERIFY(!st.DACminEditing);
        // Focusing the point's own "Применить" counts as entering the point again.
        w("Button3")->setFocus(Qt::TabFocusReason);
        QVERIFY(st.DACminEditing);
        w("DACmaxEdit")->setFocus(Qt::BacktabFocusReason);
        QVERIFY(st.DACmaxEditing);

        // Another window takes activation; the field losing focus that way does not end its
        // editing.
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(st.DACmaxEditing);
        // The flag is cleared by hand, so that regaining focus would show up if it counted as
        // entering.
        st.DACmaxEditing = false;
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        QCOMPARE(QApplication::focusWidget(), w("DACmaxEdit"));
        QVERIFY(!st.DACmaxEditing);

        // Button4 re-enters the 20 mA point just as Button3 did for 4 mA.
        w("Button4")->setFocus(Qt::TabFocusReason);
        QVERIFY(st.DACmaxEditing);
    }

    void altWhileEditingKeepsTheTypedPoint_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<uint>("slot");
        QTest::addColumn<int>("back"); // the key that leaves the menu bar
        // slot is the poll slot whose reply the test feeds for that field.
        QTest::newRow("4 мА, back with Esc") << "DACminEdit" << 2u << int(Qt::Key_Escape);
        QTest::newRow("20 мА, back with Alt") << "DACmaxEdit" << 3u << int(Qt::Key_Alt);
    }

    // Alt alone takes the keys to the menu bar, and Esc or Alt gives them back to the field: the
    // operator has not left the field, so the device's replies leave the typed point alone.
    void altWhileEditingKeepsTheTypedPoint()
    {
        QFETCH(QString, field);
        QFETCH(uint, slot);
        QFETCH(int, back);
        showActive();
        auto* edit = w<QLineEdit>(field.toLatin1().constData());
        // Lays out the poll slots, so that Expect can address the slot.
        LayOutPollSlots(form->st);
        // Marks the slot as awaited and feeds one read reply of 250, which the field would show as
        // "25".
        auto reply = [&] {
            test::Expect(form->st, slot);
            ComDataPacket1Packet(form->context(), test::ReadReply(1, {250}));
        };
        // Alt pressed and released alone, with no other key between.
        auto alt = [](QWidget* to) {
            QTest::keyPress(to, Qt::Key_Alt, Qt::AltModifier);
            QTest::keyRelease(to, Qt::Key_Alt);
        };
        // Clicking into the field and typing makes "12" the operator's point.
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClicks(edit, "12");

        alt(edit);
        // Alt alone moved focus to the menu bar.
        QCOMPARE(QApplication::focusWidget(), form->menuBar());
        reply();
        QCOMPARE(edit->text(), QString("12"));
        // One row goes back with a second Alt, the other with Esc.
        if (back == Qt::Key_Alt)
            alt(form->menuBar());
        else
            QTest::keyClick(form->menuBar(), Qt::Key(back));
        QCOMPARE(QApplication::focusWidget(), edit);
        reply();
        QCOMPARE(edit->text(), QString("12"));

        // Leaving the field for another control (here back to its "Вход >>") lets the device's
        // value in again.
        QTest::keyClick(edit, Qt::Key_Backtab, Qt::ShiftModifier);
        reply();
        // Once the field is left, the reply's 250 shows as "25".
        QCOMPARE(edit->text(), QString("25"));
    }

    void enterPressesTheFocusedButton_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Return") << int(Qt::Key_Return) << 0;
        QTest::newRow("Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    }

    // Return and Enter press the focused push button once, as Space does; held down, they do not
    // press it again. Every push button of the window: the presses are seen, not acted upon.
    void enterPressesTheFocusedButton()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        showActive();
        // The seven push buttons of the panel.
        const auto buttons = w("sPanelCtl")->findChildren<QPushButton*>();
        QCOMPARE(buttons.size(), 7);
        for (QPushButton* b : buttons) {
            const QByteArray name = b->objectName().toLatin1();
            // Removing every receiver of clicked means the presses are only counted, never acted
            // upon.
            disconnect(b, &QPushButton::clicked, nullptr, nullptr);
            QSignalSpy clicks(b, &QPushButton::clicked);
            b->setFocus(Qt::TabFocusReason);
            QTest::keyClick(b, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            QVERIFY2(clicks.size() == 1, name.constData());
            // An auto-repeated press, as when the key is held down, must not click again.
            QKeyEvent held(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), {}, true);
            QApplication::sendEvent(b, &held);
            QVERIFY2(clicks.size() == 1, name.constData());
            // Space clicks as usual, making the count 2.
            QTest::keyClick(b, Qt::Key_Space);
            QVERIFY2(clicks.size() == 2, name.constData());
        }
    }

    // The operator's way with the keyboard: type a point, Tab to "Применить", press Return.
    void enterAppliesTheTypedPoint()
    {
        showActive();
        auto* edit = w<QLineEdit>("DACmaxEdit");
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClicks(edit, "55");
        w("Button4")->setFocus(Qt::TabFocusReason);
        // Return on "Применить" queues the typed "55" as 550 for register 307.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        const auto& slot0 = form->st.Slots[0];
        QVERIFY(slot0.WritePending);
        QCOMPARE(slot0.WriteRegister, uint16_t(307));
        QCOMPARE(slot0.WriteValue, uint16_t(550));
    }

    void skinDialogDesign()
    {
        TskinSelectDlg* dlg = form->skinSelectDlg;
        QCOMPARE(dlg->windowTitle(), QString("Оформление"));
        QCOMPARE(dlg->size(), QSize(351, 222));
        QCOMPARE(dlg->minimumSize(), dlg->maximumSize());
        // Object name, design rectangle and caption of each dialog control.
        const struct {
            const char* name;
            QRect geometry;
            const char* caption;
        } controls[] = {
            {"Bevel1", {8, 32, 337, 185}, ""},
            {"activeSkinNameLabel", {168, 8, 153, 25}, ""},
            {"skinListBox", {16, 40, 233, 169}, ""},
            {"OKBtn", {260, 40, 75, 25}, "Установить"},
            {"CancelBtn", {260, 70, 75, 25}, "Отмена"},
        };
        for (const auto& c : controls) {
            auto* widget = dlg->findChild<QWidget*>(c.name);
            QVERIFY2(widget, c.name);
            QCOMPARE(widget->geometry(), c.geometry);
            QCOMPARE(captionOf(widget), QString::fromUtf8(c.caption));
            // Each caption fits its control.
            QVERIFY2(neededWidth(widget) <= widget->width(), c.name);
        }
        auto* label = dlg->findChild<QLabel*>("sLabel1");
        QCOMPARE(label->pos(), QPoint(8, 8));
        QCOMPARE(label->text(), QString("Сейчас используется :"));
        // The fixed label ends before the skin name label, which starts at x = 168.
        QVERIFY(label->geometry().right() < 168);
        auto* active = dlg->findChild<QLabel*>("activeSkinNameLabel");
        QVERIFY(active->font().bold());
        QStringList names;
        form->sSkinManager1.GetSkinNames(names);
        // Every skin name the manager knows fits the bold label.
        for (const QString& name : names)
            QVERIFY2(active->fontMetrics().horizontalAdvance(name) <= active->width(),
                     qPrintable(name));
        auto* list = dlg->findChild<QListWidget*>("skinListBox");
        QCOMPARE(list->palette().color(QPalette::Base), QColor(245, 245, 245));
        // OK is the default button.
        QVERIFY(dlg->findChild<QPushButton*>("OKBtn")->isDefault());

        dlg->show();
        QVERIFY(QTest::qWaitForWindowActive(dlg));
        // Focus starts on OK, and three Tab presses come back round to it.
        QCOMPARE(QApplication::focusWidget()->objectName(), QString("OKBtn"));
        QStringList order;
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(order, (QStringList{"CancelBtn", "skinListBox", "OKBtn"}));
        dlg->close();
        // Closing the dialog without a button rejects it.
        QCOMPARE(dlg->result(), int(QDialog::Rejected));
    }

    void skinDialogLists()
    {
        auto* list = form->skinSelectDlg->findChild<QListWidget*>("skinListBox");
        QStringList names;
        form->sSkinManager1.GetSkinNames(names);
        QStringList shown;
        for (int i = 0; i < list->count(); ++i)
            shown << list->item(i)->text();
        // The list shows the manager's names in the same order, with none selected.
        QCOMPARE(shown, names);
        QVERIFY(names.contains("Aluminium (internal)"));
        QVERIFY(list->selectedItems().isEmpty());
    }

    void skinDialog_data()
    {
        QTest::addColumn<QString>("select");
        QTest::addColumn<QString>("press");
        QTest::addColumn<QString>("skin");
        // applied counts afterChange signals; result is the dialog's result code.
        QTest::addColumn<int>("applied");
        QTest::addColumn<int>("result");
        const int ok = QDialog::Accepted, cancel = QDialog::Rejected;
        // With nothing selected, OK still accepts, but the skin stays Wood.
        QTest::newRow("Установить, no selection") << ""
                                                  << "OKBtn"
                                                  << "Wood (internal)" << 0 << ok;
        QTest::newRow("Установить") << "BlueGlass (internal)"
                                    << "OKBtn"
                                    << "BlueGlass (internal)" << 1 << ok;
        // Choosing the skin already in use still emits one change.
        QTest::newRow("skin in use again") << "Wood (internal)"
                                           << "OKBtn"
                                           << "Wood (internal)" << 1 << ok;
        QTest::newRow("Enter") << "DarkGlass (internal)"
                               << "Enter"
                               << "DarkGlass (internal)" << 1 << ok;
        QTest::newRow("Отмена") << "BlueGlass (internal)"
                                << "CancelBtn"
                                << "Wood (internal)" << 0 << cancel;
        QTest::newRow("Esc") << "BlueGlass (internal)"
                             << "Esc"
                             << "Wood (internal)" << 0 << cancel;
    }

    // "Оформление" opens the dialog modally; the label names the skin in use; "Установить"
    // applies the selected skin, if any, and closes the dialog.
    void skinDialog()
    {
        QFETCH(QString, select);
        QFETCH(QString, press);
        QFETCH(QString, skin);
        QFETCH(int, applied);
        QFETCH(int, result);
        // Every row starts from Wood.
        form->sSkinManager1.setSkinName("Wood (internal)");
        QSignalSpy changes(&form->sSkinManager1, &SkinManager::afterChange);
        TskinSelectDlg* dlg = form->skinSelectDlg;
        auto* list = dlg->findChild<QListWidget*>("skinListBox");
        QString label;
        bool modal = false;
        showActive();
        // The zero-time timer fires inside the dialog's own event loop, after trigger() has shown
        // it. It records what the dialog shows, selects the row's skin if any, and presses the
        // row's key or button.
        QTimer::singleShot(0, dlg, [&] {
            modal = dlg->isVisible() && dlg->isModal();
            label = dlg->findChild<QLabel*>("activeSkinNameLabel")->text();
            const auto items = list->findItems(select, Qt::MatchExactly);
            if (!items.isEmpty())
                list->setCurrentItem(items.first());
            if (press == "Enter")
                QTest::keyClick(list, Qt::Key_Return);
            else if (press == "Esc")
                QTest::keyClick(list, Qt::Key_Escape);
            else
                dlg->findChild<QPushButton*>(press)->click();
        });
        w<QAction>("N6")->trigger();

        // By the time trigger() returns, the dialog has been shown modally and closed.
        QVERIFY(modal);
        QCOMPARE(label, QString("Wood (internal)"));
        QVERIFY(!dlg->isVisible());
        QCOMPARE(dlg->result(), result);
        QCOMPARE(form->sSkinManager1.skinName(), skin);
        QCOMPARE(changes.size(), applied);
    }

    void messageForm()
    {
        TMessageForm* m = form->MessageForm;
        QCOMPARE(m->windowTitle(), QString("Сообщение"));
        QCOMPARE(m->pos(), QPoint(586, 370));
        auto* lbl = m->findChild<QLabel*>("Lbl");
        QCOMPARE(lbl->text(), QString("Идёт процесс...."));
        QCOMPARE(lbl->pos(), QPoint(8, 8));
        QCOMPARE(lbl->font().pixelSize(), 16);
        // Setting the label's text resizes the label to it, and it stays inside the window.
        m->setCaption("Поиск устройства");
        m->setLabelText("/dev/ttyUSB0@9600");
        QCOMPARE(m->windowTitle(), QString("Поиск устройства"));
        QCOMPARE(lbl->size(), lbl->sizeHint());
        QVERIFY(lbl->geometry().right() < m->width());

        m->show();
        // Ctrl+F1 during a search asks the operator to wait rather than opening the manual; F2
        // adds nothing.
        QTest::keyRelease(m, Qt::Key_F1, Qt::ControlModifier);
        QCOMPARE(messages(),
                 QStringList{
                     "Идёт процесс обнаружения устройства, пожалуйста, дождитесь его окончания!"});
        QCOMPARE(opened, QStringList());
        QTest::keyRelease(m, Qt::Key_F2);
        QCOMPARE(messages().size(), 1);
        m->close();
        QVERIFY(!m->isVisible());
    }
};

int main(int argc, char** argv)
{
    // The program's own application object, made before any widget, as in the program itself.
    Application app(argc, argv);
    tst_MainWindow test;
    // Lets QtTest resolve paths relative to this source file.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow.moc"

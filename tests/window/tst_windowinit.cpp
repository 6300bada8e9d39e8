// The window initialisation and the settings file it reads and writes.
#include "app/TForm1.h"
#include "common/ProfileFile.h"
#include "common/SettingsPath.h"
#include "poll/Readings.h"
#include "poll/ReplyHandler.h"
#include "support/Fixture.h"
#include "support/SimProcess.h"
#include "ui/Messages.h"

#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

using namespace lumo;

namespace {

// A main window whose settings file lives in a temporary folder and whose port list is given.
struct Window {
    QTemporaryDir dir;
    QString ini = dir.filePath("lumo-config.INI");
    TForm1 form;
    QStringList shown; // message boxes
    MessageBoxHook previous;

    Window()
    {
        form.setSettingsFilePath(ini);
        form.ComPort1.setPortListSource([] { return QStringList{"ttyUSB0", "ttyS1"}; });
        previous = setMessageBoxHook([this](QMessageBox& box) { shown << box.text(); });
    }
    ~Window() { setMessageBoxHook(previous); }
    void write(const QByteArray& text)
    {
        QFile f(ini);
        f.open(QIODevice::WriteOnly);
        f.write(text);
    }
    QByteArray file() const
    {
        QFile f(ini);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    QComboBox* ports() { return form.findChild<QComboBox*>("ComboBox1"); }
};

} // namespace

class TestWindowInit : public QObject {
    Q_OBJECT
private slots:
    void firstStartWithoutSettingsFile();
    void pollPeriodFromSettings_data();
    void pollPeriodFromSettings();
    void savedSkin_data();
    void savedSkin();
    void settingsFileInUtf16();
    void guardsAndActivation();
    void settingsFileThatCannotBeWritten();
    void noSerialPortList();
    void portListFollowsTheSystem();
    void firstFrameIsTheInitialisedWindow_data();
    void firstFrameIsTheInitialisedWindow();
    void readingsKeepTheirLeadingDigits();
    void readingJudgedInTheFontItIsDrawnIn();
    void negativeReadingShowsItsSign_data();
    void negativeReadingShowsItsSign();
};

void TestWindowInit::firstStartWithoutSettingsFile()
{
    Window w;
    w.form.show();
    w.form.ControlsDeleteTimer.setEnabled(true);
    QCOMPARE(w.form.sSkinManager1.skinName(), QString("Pulsar (internal)"));
    QCOMPARE(w.ports()->count(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!w.form.ControlsDeleteTimer.enabled(), 2000);

    QCOMPARE(w.form.sSkinManager1.skinName(), QString("GrayPlastic (internal)"));
    QCOMPARE(w.file(), QByteArray("[Settings]\r\nSkin=GrayPlastic (internal)\r\n"));
    QCOMPARE(w.form.st.PollPeriodTicks, 50);
    QCOMPARE(w.form.st.SlotCount, 5u);
    QCOMPARE(w.form.st.Slots[3].ReadRegister, 0x0133);
    QCOMPARE(w.form.st.Slots[4].DeviceAddress, 255);
    QCOMPARE(w.ports()->count(), 2);
    QCOMPARE(w.ports()->itemText(0), QString("ttyS1"));
    QCOMPARE(w.ports()->currentText(), QString("ttyS1")); // no port named yet: the first present
    QCOMPARE(w.form.ComDataPacket1.stopString(), QByteArray("\n"));
    QVERIFY(w.shown.isEmpty());
}

void TestWindowInit::pollPeriodFromSettings_data()
{
    QTest::addColumn<QByteArray>("period");
    QTest::addColumn<int>("ticks");
    QTest::newRow("1000") << QByteArray("1000") << 100;
    QTest::newRow("0x64") << QByteArray("0x64") << 10;
    QTest::newRow("$96") << QByteArray("$96") << 15;
    QTest::newRow("9") << QByteArray("9") << 0;
    QTest::newRow("-25") << QByteArray("-25") << -2;
    QTest::newRow("letters") << QByteArray("abc") << 50;
}

void TestWindowInit::pollPeriodFromSettings()
{
    QFETCH(QByteArray, period);
    QFETCH(int, ticks);
    Window w;
    w.write("; comment\r\n[adc]\r\nperiod = " + period + "\r\n");
    w.form.FormActivate();
    QCOMPARE(w.form.st.PollPeriodTicks, ticks);
    // The key of the other section is written; the rest of the file stays as it was.
    QVERIFY(w.file().startsWith("; comment\r\n[adc]\r\nperiod = " + period + "\r\n"));
}

void TestWindowInit::savedSkin_data()
{
    QTest::addColumn<QByteArray>("saved");
    QTest::addColumn<QString>("skin");
    QTest::newRow("unknown: the fallback skin")
        << QByteArray("NoSuchSkin") << "Aluminium (internal)";
    QTest::newRow("letter case of another") << QByteArray("wood (internal)") << "Wood (internal)";
}

// The saved skin is applied, or the fallback skin, and its name is saved.
void TestWindowInit::savedSkin()
{
    QFETCH(QByteArray, saved);
    QFETCH(QString, skin);
    Window w;
    w.write("[Settings]\nSkin=" + saved + "\n[Other]\nKey=1\n");
    w.form.FormActivate();
    QCOMPARE(w.form.sSkinManager1.skinName(), skin);
    QCOMPARE(w.file(), "[Settings]\nSkin=" + skin.toUtf8() + "\n[Other]\nKey=1\n");
}

// A settings file that a Windows program saved in UTF-16 is read, and written in UTF-16.
void TestWindowInit::settingsFileInUtf16()
{
    auto utf16le = [](const QString& text) {
        QByteArray bytes("\xFF\xFE");
        for (const QChar c : text)
            bytes += char(c.unicode() & 0xFF) + QByteArray(1, char(c.unicode() >> 8));
        return bytes;
    };
    Window w;
    w.write(utf16le("[ADC]\r\nPeriod=1000\r\n[Settings]\r\nSkin=Wood (internal)\r\n"));
    w.form.FormActivate();
    QCOMPARE(w.form.st.PollPeriodTicks, 100);
    QCOMPARE(w.form.sSkinManager1.skinName(), QString("Wood (internal)"));
    QCOMPARE(w.file(), utf16le("[ADC]\r\nPeriod=1000\r\n[Settings]\r\nSkin=Wood (internal)\r\n"));
    QVERIFY(w.shown.isEmpty());
}

void TestWindowInit::guardsAndActivation()
{
    Window w;
    w.form.show();
    // While the first initialisation is pending, or while an exchange runs, nothing happens.
    w.form.st.PollPeriodTicks = -7;
    w.form.ControlsDeleteTimer.setEnabled(true);
    w.form.FormActivate();
    w.form.ControlsDeleteTimer.setEnabled(false);
    w.form.st.ExchangeActive = true;
    w.form.FormActivate();
    w.form.st.ExchangeActive = false;
    QCOMPARE(w.form.st.PollPeriodTicks, -7);
    QVERIFY(!QFile::exists(w.ini));

    // Window activation never runs the initialisation: a running poll cycle goes on (the port
    // open, since a tick on a closed port stops the cycle).
    w.form.FormActivate();
    lumo::test::SimProcess sim;
    QVERIFY(sim.start());
    w.form.ComPort1.setPort(sim.ptyPath());
    w.form.ComPort1.open();
    w.form.Timer1.setEnabled(true);
    w.form.st.SlotCount = 7;
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&w.form, &activate);
    w.form.activateWindow();
    QTest::qWait(50);
    QVERIFY(w.form.Timer1.enabled());
    QCOMPARE(w.form.st.SlotCount, 7u);
    w.form.Timer1.setEnabled(false);
}

void TestWindowInit::settingsFileThatCannotBeWritten()
{
    Window w;
    QVERIFY(QDir().mkpath(w.ini)); // a folder where the file should be
    w.form.st.SlotCount = 0;
    w.form.FormActivate();
    QCOMPARE(w.shown, QStringList{QString::fromUtf8("Ошибка записи INI-файла!")});
    QCOMPARE(w.form.sSkinManager1.skinName(), QString("GrayPlastic (internal)"));
    QCOMPARE(w.form.st.SlotCount, 5u); // the initialisation went on
}

void TestWindowInit::noSerialPortList()
{
    Window w;
    w.form.ComPort1.setPortListSource(
        []() -> QStringList { throw ComPortError("no serial port list"); });
    w.form.st.DACminEditing = true;
    w.form.st.SlotCount = 0;
    QVERIFY_THROWS_EXCEPTION(ComPortError, w.form.FormActivate());
    QCOMPARE(w.form.st.SlotCount, 5u); // steps before the port list took effect ...
    QCOMPARE(w.ports()->count(), 0);   // ... the later ones did not
    QVERIFY(w.form.st.DACminEditing);
}

// Ports come and go while the window runs; what the operator typed stays, and with no port at all
// the box names none.
void TestWindowInit::portListFollowsTheSystem()
{
    Window w;
    QStringList present;
    w.form.ComPort1.setPortListSource([&present] { return present; });
    QTemporaryDir dev;
    w.form.watchPortFolders({dev.path()});
    w.form.FormActivate();
    QCOMPARE(w.ports()->count(), 0);
    QCOMPARE(w.ports()->currentText(), QString());

    const auto plug = [&](const QStringList& ports, const QString& node) {
        present = ports;
        QFile f(dev.filePath(node));
        f.exists() ? (void)f.remove() : (void)f.open(QIODevice::WriteOnly);
    };
    w.ports()->setEditText("/dev/pts/7"); // typed, not a listed port
    plug({"ttyUSB0"}, "ttyUSB0");
    QTRY_COMPARE_WITH_TIMEOUT(w.ports()->count(), 1, 3000);
    QCOMPARE(w.ports()->itemText(0), QString("ttyUSB0"));
    QCOMPARE(w.ports()->currentText(), QString("/dev/pts/7"));

    plug({"ttyACM0", "ttyUSB0"}, "ttyACM0");
    QTRY_COMPARE_WITH_TIMEOUT(w.ports()->count(), 2, 3000);
    QCOMPARE(w.ports()->currentText(), QString("/dev/pts/7"));

    w.ports()->setEditText("ttyUSB0");
    plug({"ttyACM0"}, "ttyUSB0");
    QTRY_COMPARE_WITH_TIMEOUT(w.ports()->count(), 1, 3000);
    QCOMPARE(w.ports()->itemText(0), QString("ttyACM0"));
    QCOMPARE(w.ports()->currentText(), QString("ttyUSB0")); // gone, yet still what was typed
}

void TestWindowInit::firstFrameIsTheInitialisedWindow_data()
{
    QTest::addColumn<bool>("portList");
    QTest::newRow("port list") << true;
    QTest::newRow("no serial port list") << false;
}

// Shown from start-up, the window first appears when the first window initialisation has run: in
// the saved skin, with the port list filled, never in the design skin with an empty port box.
// An initialisation that fails with its error report still shows the window.
void TestWindowInit::firstFrameIsTheInitialisedWindow()
{
    QFETCH(bool, portList);
    Window w;
    w.write("[Settings]\r\nSkin=Wood (internal)\r\n");
    if (!portList)
        w.form.ComPort1.setPortListSource(
            []() -> QStringList { throw ComPortError("no serial port list"); });
    struct AtShow : QObject {
        Window& w;
        QStringList seen; // skin and port count at each showing
        explicit AtShow(Window& w) : w(w) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Show)
                seen << w.form.sSkinManager1.skinName() + " / " +
                            QString::number(w.ports()->count());
            return false;
        }
    } atShow(w);
    w.form.installEventFilter(&atShow);

    w.form.ControlsDeleteTimer.setEnabled(true); // start-up's step 4
    w.form.showWhenInitialised();
    QVERIFY(!w.form.isVisible());
    QCOMPARE(atShow.seen, QStringList());

    // The first tick of ControlsDeleteTimer.
    if (portList)
        w.form.ControlsDeleteTimerTimer();
    else
        QVERIFY_THROWS_EXCEPTION(ComPortError, w.form.ControlsDeleteTimerTimer());
    QVERIFY(w.form.isVisible());
    QCOMPARE(atShow.seen, QStringList{QString("Wood (internal) / %1").arg(portList ? 2 : 0)});

    // Once initialised, the window shows at once.
    w.form.hide();
    w.form.showWhenInitialised();
    QVERIFY(w.form.isVisible());
}

void TestWindowInit::readingsKeepTheirLeadingDigits()
{
    Window w;
    w.form.show();
    auto* result = w.form.findChild<QLabel*>("ResultText");
    w.form.setText(Control::ResultText, "19,9997");
    QVERIFY(result->alignment() & Qt::AlignRight);
    w.form.setText(Control::ResultText, "19.999755859375");
    QCOMPARE(result->text(), QString("19.999755859375"));
    QVERIFY(result->alignment() & Qt::AlignLeft);
}

// A skin may change a reading's font between two replies: the next reading is judged in the new
// font.
void TestWindowInit::readingJudgedInTheFontItIsDrawnIn()
{
    Window w;
    w.form.show();
    auto* result = w.form.findChild<QLabel*>("ResultText");
    w.form.setText(Control::ResultText, "19,9997");
    QVERIFY(result->alignment() & Qt::AlignRight);
    QFont big = result->font();
    big.setPixelSize(result->contentsRect().width() / 3);
    result->setFont(big);
    w.form.setText(Control::ResultText, "19,9998");
    QVERIFY(QFontMetricsF(result->font()).horizontalAdvance("19,9998") > result->width());
    QVERIFY(result->alignment() & Qt::AlignLeft);
}

void TestWindowInit::negativeReadingShowsItsSign_data()
{
    QTest::addColumn<QString>("skin");
    for (const QString& skin : SkinManager::builtInSkinNames())
        QTest::newRow(qPrintable(skin)) << skin;
}

// The widest input reading, -32768, at every decimal point position from 0 to 8: whatever else a
// field too narrow for it loses, its leading character, the sign, is drawn whole.
void TestWindowInit::negativeReadingShowsItsSign()
{
    QFETCH(QString, skin);
    Window w;
    w.form.sSkinManager1.setSkinName(skin);
    w.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.form));
    LayOutPollSlots(w.form.st);
    auto* reading = w.form.findChild<QLabel*>("ADC_Text");
    for (int places = 0; places <= 8; ++places) {
        w.form.setText(Control::PointPosEdit, QString::number(places));
        test::Expect(w.form.st, 0);
        ComDataPacket1Packet(w.form.context(), test::ReadReply(1, {0x8000}));
        const QString text =
            InsertDecimalPoint("-32768", places).replace(',', QLocale().decimalPoint());
        QCOMPARE(reading->text(), text);

        // The columns of the field's inside that hold ink: pixels far from the background.
        const QImage image = reading->grab().toImage();
        const QRect inside = reading->contentsRect();
        const QColor background = image.pixelColor(inside.bottomRight());
        auto ink = [&](int x) {
            for (int y = inside.top(); y <= inside.bottom(); ++y) {
                const QColor c = image.pixelColor(x, y);
                if (qAbs(c.red() - background.red()) + qAbs(c.green() - background.green()) +
                        qAbs(c.blue() - background.blue()) >
                    150)
                    return true;
            }
            return false;
        };
        int first = inside.left();
        while (first <= inside.right() && !ink(first))
            ++first;
        // Cut at the edge of the field, the sign would leave ink right at the edge; dropped
        // whole, the first mark would be a digit, wider than the sign.
        QVERIFY2(first > inside.left(), qPrintable(text));
        int last = first;
        while (last + 1 <= inside.right() && ink(last + 1))
            ++last;
        const int sign = reading->fontMetrics().tightBoundingRect("-").width();
        QVERIFY2(
            qAbs(last - first + 1 - sign) <= 1,
            qPrintable(QString("%1: a first mark %2 px wide").arg(text).arg(last - first + 1)));
    }
}

QTEST_MAIN(TestWindowInit)
#include "tst_windowinit.moc"

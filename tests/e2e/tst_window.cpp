// The main window against the virtual transmitter: what the operator sees and does.
#include "app/TForm1.h"
#include "support/SimProcess.h"
#include "ui/Messages.h"
#include "ui/TMessageForm.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

using namespace lumo;
using namespace lumo::test;

namespace {

constexpr int Wait = 5000;

struct Window {
    QTemporaryDir dir;
    TForm1 form;
    std::vector<std::unique_ptr<SimProcess>> sims;
    QStringList ports;
    QStringList shown;
    MessageBoxHook previous;

    Window()
    {
        form.setSettingsFilePath(dir.filePath("lumo.INI"));
        form.ComPort1.setPortListSource([this] { return ports; });
        form.MessageForm = new TMessageForm(&form);
        previous = setMessageBoxHook([this](QMessageBox& box) { shown << box.text(); });
        form.show();
        form.FormActivate();
    }
    ~Window() { setMessageBoxHook(previous); }
    SimProcess& add(const QStringList& args = {})
    {
        sims.push_back(std::make_unique<SimProcess>());
        if (!sims.back()->start(args))
            qFatal("%s", qPrintable(sims.back()->errorText()));
        ports << sims.back()->ptyPath();
        return *sims.back();
    }
    template <class T> T* get(const char* name) { return form.findChild<T*>(name); }
    QString shownText(const char* name)
    {
        if (auto* l = get<QLabel>(name))
            return l->text();
        return get<QLineEdit>(name)->text();
    }
    void click(const char* name) { QTest::mouseClick(get<QPushButton>(name), Qt::LeftButton); }
    void later(int ms, std::function<void()> f) { QTimer::singleShot(ms, &form, std::move(f)); }
};

} // namespace

class TestWindow : public QObject {
    Q_OBJECT
private slots:
    void connectShowsLiveValues();
    void searchThatConnectsKeepsPolling();
    void buttonsAndClosingDuringConnect();
    void buttonsAndClosingDuringSearch();
    void closingDuringResetWait();
};

void TestWindow::connectShowsLiveValues()
{
    Window w;
    SimProcess& sim = w.add();
    w.get<QComboBox>("ComboBox1")->setEditText(sim.ptyPath());
    w.click("ConnectBtn");
    QCOMPARE(w.form.indicator(), IndicatorGreen);
    QCOMPARE(w.get<QComboBox>("InputModeCB")->count(), 6);
    QTRY_COMPARE_WITH_TIMEOUT(w.shownText("DACmaxEdit"), QString("100"), Wait);
    QTRY_VERIFY_WITH_TIMEOUT(w.shownText("ADC_Text").contains(','), Wait);
    // The reading moves: the display follows it.
    const QString first = w.shownText("ADC_Text");
    QTRY_VERIFY_WITH_TIMEOUT(w.shownText("ADC_Text") != first, Wait);
    w.click("ConnectBtn");
    QCOMPARE(w.form.indicator(), IndicatorRed);
    QVERIFY(!w.form.ComPort1.connected());
}

void TestWindow::searchThatConnectsKeepsPolling()
{
    Window w;
    w.add({"--silent"});
    SimProcess& device = w.add();
    w.click("btnFind");
    QVERIFY(w.form.ComPort1.connected());
    QCOMPARE(w.form.indicator(), IndicatorGreen);
    QCOMPARE(w.get<QComboBox>("ComboBox1")->currentText(), device.ptyPath());
    QVERIFY(!w.form.MessageForm->isVisible());
    QCOMPARE(w.form.MessageForm->windowTitle(), QString("Поиск устройства"));
    QTRY_VERIFY_WITH_TIMEOUT(w.shownText("ADC_Text").contains(','), Wait);
    const QString first = w.shownText("ADC_Text");
    QTRY_VERIFY_WITH_TIMEOUT(w.shownText("ADC_Text") != first, Wait);
    QCOMPARE(w.form.indicator(), IndicatorGreen);
}

void TestWindow::buttonsAndClosingDuringConnect()
{
    Window w;
    SimProcess& sim = w.add({"--silent"});
    w.get<QComboBox>("ComboBox1")->setEditText(sim.ptyPath());
    QSignalSpy closed(&w.form, &TForm1::closed);
    w.later(60, [&] {
        w.click("ConnectBtn"); // ignored while the connect runs
        w.click("btnFind");    // so is a search
        w.click("Button4");
        QVERIFY(w.form.ComPort1.connected());
    });
    w.later(150, [&] { w.form.close(); });
    QElapsedTimer t;
    t.start();
    w.click("ConnectBtn");
    QVERIFY(t.elapsed() < 2000);
    QCOMPARE(closed.count(), 1);
    QVERIFY(!w.form.isVisible());
}

void TestWindow::buttonsAndClosingDuringSearch()
{
    Window w;
    for (int i = 0; i < 5; ++i)
        w.add({"--silent"});
    QSignalSpy closed(&w.form, &TForm1::closed);
    w.later(100, [&] {
        w.click("btnFind");
        w.click("ConnectBtn");
        w.click("sBitBtn2"); // the reset waits nested; closing ends it
    });
    w.later(300, [&] { w.form.close(); });
    QElapsedTimer t;
    t.start();
    w.click("btnFind");
    QVERIFY(t.elapsed() < 3000);
    QCOMPARE(closed.count(), 1);
}

void TestWindow::closingDuringResetWait()
{
    Window w;
    QSignalSpy closed(&w.form, &TForm1::closed);
    w.later(100, [&] { w.form.close(); });
    w.click("sBitBtn2"); // not connected: the reset waits until the window closes
    QCOMPARE(closed.count(), 1);
    QCOMPARE(w.form.st.Slots[0].WriteRegister, 0xFF05);
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"

// The traffic window: when it listens, what it lists and in which order, its bound, and saving.
#include "poll/Observer.h"
#include "support/Fixture.h"
#include "ui/Messages.h"
#include "ui/TrafficWindow.h"

#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace lumo;
using namespace lumo::test;

namespace {

// The core around a fake port that answers every read with 7, and the window on its observers.
struct Traffic : CoreFixture {
    ObserverHub hub{ctx};
    TrafficWindow window{hub};

    Traffic()
    {
        layOutSlots(0);
        wire();
        port.responder = [](const QByteArray& frame) -> QByteArray {
            if (frame.mid(3, 2) != "03")
                return {};
            return ':' + ReadReply(255, {7}) + '\n';
        };
    }
    QListView* list() { return window.findChild<QListView*>("TrafficList"); }
    QPushButton* button(const char* name) { return window.findChild<QPushButton*>(name); }
    // Waits for the window's next refresh.
    void refreshed() { QTest::qWait(2 * TrafficWindow::RefreshMs); }
    void tick()
    {
        Timer1Timer(ctx);
        QCoreApplication::processEvents();
    }
};

} // namespace

class TestTrafficWindow : public QObject {
    Q_OBJECT
private slots:
    void listensWhileShownAndNotPaused();
    void listsWhatHappensInOrder();
    void replyNobodyAwaitsShownAsStrayNotAsAnAnswer();
    void keepsTheLast10000Lines();
    void newestKeptInViewUnlessScrolledUp();
    void linesScrolledToStayWhenTheOldestDrop();
    void longLinesReachedByScrolling();
    void clearAndSave();
    void saveThatFailsSaysSo();
};

void TestTrafficWindow::listensWhileShownAndNotPaused()
{
    Traffic t;
    QVERIFY(!t.window.listening());
    QVERIFY(t.ctx.observer == nullptr);
    t.window.show();
    QVERIFY(t.window.listening());
    QVERIFY(t.ctx.observer == &t.hub);

    t.button("PauseBtn")->click();
    QVERIFY(t.button("PauseBtn")->isChecked());
    QVERIFY(!t.window.listening());
    t.port.open();
    t.refreshed();
    QCOMPARE(t.window.model().rowCount(), 0); // nothing added while paused
    t.button("PauseBtn")->click();
    QVERIFY(t.window.listening());

    t.window.close();
    QVERIFY(!t.window.listening());
    QVERIFY(t.ctx.observer == nullptr);
}

void TestTrafficWindow::listsWhatHappensInOrder()
{
    Traffic t;
    t.window.show();
    t.port.open();
    t.st.PollCycleActive = true;
    t.st.Slots[2].ReadRegister = 0x0099; // this one the device keeps quiet about
    t.port.responder = [](const QByteArray& frame) -> QByteArray {
        if (frame.mid(5, 4) == "0099")
            return {};
        return ':' + ReadReply(255, {7}) + '\n';
    };
    for (int i = 0; i < 200 && t.st.CurrentSlot != 3; ++i)
        t.tick();
    t.port.deliver(":FF0302800000\r\n"); // a damaged frame
    t.port.close();
    t.refreshed();

    QStringList meanings;
    for (const QString& line : t.window.model().lines())
        meanings << line.mid(line.indexOf("  ") + 2); // without the time
    const QStringList expected = {
        "·  порт COM3 открыт, 115200 бод",
        "→  :FF0301350001C7  чтение 0x0135 (ток выхода) ×1",
        "←  :FF03020007F5  ответ: 7",
        "→  :FF030099000164  чтение 0x0099 ×1",
        "·  тайм-аут: слот 2, чтение 0x0099 ×1",
        "→  :FF0301330001C9  чтение 0x0133 (точка 20 мА) ×1",
        "←  :FF03020007F5  ответ: 7",
        "←  :FF0302800000  отброшен: LRC",
        "·  порт COM3 закрыт",
    };
    QCOMPARE(meanings, expected);
}

// A reply that comes when no request waits for one (a late one after its time-out, or one that
// nobody asked for) is listed as stray, never as the answer to anything, nor in an answer's colour.
void TestTrafficWindow::replyNobodyAwaitsShownAsStrayNotAsAnAnswer()
{
    Traffic t;
    t.window.show();
    t.port.open();
    t.st.PollCycleActive = true;
    t.port.responder = [](const QByteArray&) { return QByteArray(); }; // the device keeps quiet
    for (int i = 0; i < 100 && !t.st.AwaitingReply; ++i)
        t.tick(); // the line settles after the open, then the request goes out
    QVERIFY(t.st.AwaitingReply);
    for (int i = 0; i < 100 && t.st.AwaitingReply; ++i)
        t.tick(); // the request times out
    QVERIFY(!t.st.AwaitingReply);
    t.port.deliver(':' + ReadReply(255, {7}) + '\n'); // the late reply
    t.refreshed();

    const QStringList lines = t.window.model().lines();
    QVERIFY(!lines.isEmpty());
    const QString last = lines.constLast();
    QVERIFY2(last.contains("←  :FF03020007F5") &&
                 last.contains("отброшен: не ответ на запрос, запрос уже не ждёт ответа"),
             qPrintable(lines.join('\n')));
    const QModelIndex row = t.window.model().index(t.window.model().rowCount() - 1);
    QCOMPARE(row.data(Qt::ForegroundRole).value<QColor>(), QColor(170, 0, 0));
}

void TestTrafficWindow::keepsTheLast10000Lines()
{
    Traffic t;
    t.window.show();
    const int total = TrafficModel::MaxLines + 50;
    for (int i = 0; i < total; ++i) {
        t.hub.portEvent(PortEvent::BaudChanged, "COM3", i);
        if (i == 5000)
            t.refreshed(); // some already shown, some still to come
    }
    t.refreshed();
    QCOMPARE(t.window.model().rowCount(), TrafficModel::MaxLines);
    QCOMPARE(t.window.model().event(0).baudRate, 50);
    QCOMPARE(t.window.model().event(TrafficModel::MaxLines - 1).baudRate, total - 1);
}

void TestTrafficWindow::newestKeptInViewUnlessScrolledUp()
{
    Traffic t;
    t.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t.window));
    const auto burst = [&t] {
        for (int i = 0; i < 200; ++i)
            t.hub.exchangeTimedOut(true);
        t.refreshed();
    };
    QScrollBar* bar = t.list()->verticalScrollBar();
    burst();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    burst();
    QCOMPARE(bar->value(), bar->maximum());

    bar->setValue(10); // the operator reads older lines
    burst();
    QCOMPARE(bar->value(), 10);
}

// Full at 10,000 lines, every refresh drops the oldest: the lines the operator scrolled to stay
// where they are on the screen.
void TestTrafficWindow::linesScrolledToStayWhenTheOldestDrop()
{
    Traffic t;
    t.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t.window));
    int n = 0;
    const auto burst = [&](int lines) {
        for (int i = 0; i < lines; ++i)
            t.hub.portEvent(PortEvent::BaudChanged, "COM3", n++);
        t.refreshed();
    };
    burst(TrafficModel::MaxLines);
    QListView* list = t.list();
    list->scrollTo(t.window.model().index(6000), QAbstractItemView::PositionAtTop);
    const auto top = [list] { return list->indexAt(QPoint(0, 0)).data().toString(); };
    const QString reading = top();
    QVERIFY(reading.endsWith("скорость порта COM3: 6000 бод"));
    burst(200);
    QCOMPARE(t.window.model().event(0).baudRate, 200);
    QCOMPARE(top(), reading);
    burst(7000); // the line read is gone: the oldest kept is at the top
    QCOMPARE(top(), t.window.model().index(0).data().toString());
}

// Rows are measured on one row only (they are all of one height): a long line further down must
// still be wide enough to read, with the horizontal scroll bar.
void TestTrafficWindow::longLinesReachedByScrolling()
{
    Traffic t;
    t.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t.window));
    t.hub.portEvent(PortEvent::Opened, "COM3", 115200);
    t.hub.portEvent(PortEvent::Opened, "/dev/serial/by-id/" + QString(150, 'x'), 115200);
    t.hub.portEvent(PortEvent::Closed, "COM3", 115200);
    t.refreshed();
    QListView* list = t.list();
    const QModelIndex longLine = t.window.model().index(1);
    const int needed = list->fontMetrics().horizontalAdvance(longLine.data().toString());
    QVERIFY(needed > list->viewport()->width());
    QVERIFY(list->visualRect(longLine).width() >= needed);
    QScrollBar* bar = list->horizontalScrollBar();
    QVERIFY(bar->isVisible());
    bar->setValue(bar->maximum());
    QVERIFY(list->visualRect(longLine).right() <= list->viewport()->width());

    t.button("ClearBtn")->click(); // an empty list is as wide as the window
    t.hub.portEvent(PortEvent::Opened, "COM3", 115200);
    t.refreshed();
    QTRY_VERIFY(!bar->isVisible());
}

void TestTrafficWindow::clearAndSave()
{
    Traffic t;
    t.window.show();
    t.port.open();
    t.port.setBaudRate(9600);
    t.refreshed();
    QCOMPARE(t.window.model().rowCount(), 2);

    QTemporaryDir dir;
    const QString path = dir.filePath("обмен.txt");
    t.window.setFileChooser([&] { return path; });
    t.button("SaveBtn")->click();
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    QCOMPARE(lines.size(), 3); // two lines, each ended
    QVERIFY(lines[0].endsWith("порт COM3 открыт, 115200 бод"));
    QVERIFY(lines[1].endsWith("скорость порта COM3: 9600 бод"));
    QVERIFY(lines[2].isEmpty());
    f.close();

    t.button("ClearBtn")->click();
    QCOMPARE(t.window.model().rowCount(), 0);
    t.port.close();
    t.refreshed();
    QCOMPARE(t.window.model().rowCount(), 1);

    // Cancelled: nothing written.
    t.window.setFileChooser([] { return QString(); });
    t.button("SaveBtn")->click();
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll().count('\n'), 2);
}

void TestTrafficWindow::saveThatFailsSaysSo()
{
    Traffic t;
    QStringList shown;
    const auto previous = setMessageBoxHook([&](QMessageBox& box) { shown << box.text(); });
    t.window.show();
    t.port.open();
    t.refreshed();
    for (const QString path : {"/nonexistent-folder/обмен.txt", "/dev/full"}) {
        shown.clear();
        t.window.setFileChooser([&] { return path; });
        t.button("SaveBtn")->click();
        QVERIFY2(shown.size() == 1, qPrintable(path));
        QVERIFY2(shown[0].startsWith("Не удалось сохранить файл «" + path + "»: "),
                 qPrintable(shown[0]));
    }
    setMessageBoxHook(previous);
}

QTEST_MAIN(TestTrafficWindow)
#include "tst_trafficwindow.moc"

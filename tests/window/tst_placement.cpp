// Where the windows go: the main window at its designed place where the screen has room for it and
// on the screen in any case, and the windows of "Вид" beside it, on the screen, and never kept
// above it.
//
// Runs on a screen of 1280 × 1024 pixels whose windows have frames; CTest runs it once more at a
// scale factor of 2, where the screen is 640 × 512 logical pixels.
#include "app/TForm1.h"
#include "ui/ChartWindow.h"
#include "ui/Placement.h"
#include "ui/TrafficWindow.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QScreen>
#include <QTemporaryFile>
#include <QWindow>
#include <QtTest>

using namespace lumo;

class TestPlacement : public QObject {
    Q_OBJECT
private slots:
    void keptOnScreen_data();
    void keptOnScreen();
    void placedBeside_data();
    void placedBeside();
    void mainWindowAtItsPlaceOrOnScreen();
    void viewWindowsBesideAndNeverAbove();
};

void TestPlacement::keptOnScreen_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("kept");

    const QRect wide(0, 0, 1280, 1024);
    const QRect main(701, 200, 321, 460);
    QTest::newRow("fits where it is") << main << wide << main;
    QTest::newRow("scale 2 on a 1280-pixel screen")
        << main << QRect(0, 0, 640, 512) << QRect(319, 52, 321, 460);
    QTest::newRow("above and left of the screen")
        << QRect(-50, -20, 300, 200) << wide << QRect(0, 0, 300, 200);
    QTest::newRow("second screen")
        << QRect(1100, 100, 300, 200) << QRect(1280, 0, 1920, 1080) << QRect(1280, 100, 300, 200);
    QTest::newRow("larger than the screen: its top-left shows")
        << QRect(100, 100, 700, 600) << QRect(0, 0, 640, 512) << QRect(0, 0, 700, 600);
}

void TestPlacement::keptOnScreen()
{
    QFETCH(QRect, frame);
    QFETCH(QRect, screen);
    QFETCH(QRect, kept);
    QCOMPARE(KeptOnScreen(frame, screen), kept);
}

void TestPlacement::placedBeside_data()
{
    QTest::addColumn<QSize>("preferred");
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QList<QRect>>("taken");
    QTest::addColumn<QRect>("placed");

    const QSize traffic(720, 420);
    const QRect main(701, 200, 321, 460);
    const QRect fullHd(0, 0, 1920, 1050);
    QTest::newRow("to the right") << traffic << main << fullHd << QList<QRect>{}
                                  << QRect(1028, 200, 720, 420);
    QTest::newRow("to the left, no room on the right")
        << traffic << QRect(1100, 200, 321, 460) << fullHd << QList<QRect>{}
        << QRect(374, 200, 720, 420);
    QTest::newRow("to the left, shrunk, the right being taken")
        << traffic << main << fullHd << QList<QRect>{QRect(1028, 200, 720, 420)}
        << QRect(0, 200, 695, 420);
    QTest::newRow("to the left, shrunk, no side having room for it whole")
        << traffic << main << QRect(0, 0, 1280, 1024) << QList<QRect>{} << QRect(0, 200, 695, 420);
    QTest::newRow("below, kept in from the screen's edge")
        << QSize(860, 300) << QRect(400, 100, 321, 460) << QRect(0, 0, 1100, 1000) << QList<QRect>{}
        << QRect(240, 566, 860, 300);
    QTest::newRow("above") << QSize(600, 300) << QRect(300, 600, 400, 300)
                           << QRect(0, 0, 1000, 1000) << QList<QRect>{}
                           << QRect(300, 294, 600, 300);
    QTest::newRow("no room anywhere: its minimum size, off the anchor's upper half")
        << traffic << QRect(325, 52, 315, 460) << QRect(0, 0, 640, 512) << QList<QRect>{}
        << QRect(220, 312, 420, 200);
}

void TestPlacement::placedBeside()
{
    QFETCH(QSize, preferred);
    QFETCH(QRect, anchor);
    QFETCH(QRect, screen);
    QFETCH(QList<QRect>, taken);
    QFETCH(QRect, placed);
    QCOMPARE(PlacedBeside(preferred, QSize(420, 200), anchor, screen, taken), placed);
}

void TestPlacement::mainWindowAtItsPlaceOrOnScreen()
{
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QRect screen = form.screen()->availableGeometry();
    const QRect frame = form.frameGeometry();
    QVERIFY2(screen.contains(frame), qPrintable(QString("%1,%2 %3×%4")
                                                    .arg(frame.x())
                                                    .arg(frame.y())
                                                    .arg(frame.width())
                                                    .arg(frame.height())));
    if (form.devicePixelRatio() == 1)
        QCOMPARE(form.pos(), QPoint(701, 200));
    else
        QVERIFY(form.pos() != QPoint(701, 200));
}

void TestPlacement::viewWindowsBesideAndNeverAbove()
{
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QRect screen = form.screen()->availableGeometry();
    const bool room = form.devicePixelRatio() == 1;
    QList<QWidget*> opened;
    for (const char* item : {"N8", "N9"}) {
        form.findChild<QAction*>(item)->trigger();
        QWidget* window = opened.size() == 0 ? static_cast<QWidget*>(form.trafficWindow())
                                             : static_cast<QWidget*>(form.chartWindow());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QRect frame = window->frameGeometry();
        QVERIFY2(screen.contains(frame), item);
        if (room) {
            QVERIFY2(!frame.intersects(form.frameGeometry()), item);
            for (QWidget* other : opened)
                QVERIFY2(!frame.intersects(other->frameGeometry()), item);
            QVERIFY(window->width() >= window->minimumWidth());
        }
        if (opened.isEmpty()) {
            // Even where no side has room, the first leaves the menu and "Подключиться" in view.
            for (QWidget* w :
                 {static_cast<QWidget*>(form.menuBar()), form.findChild<QWidget*>("ConnectBtn")})
                QVERIFY2(!frame.intersects(QRect(w->mapToGlobal(QPoint()), w->size())),
                         qPrintable(w->objectName()));
        }
        // An ordinary window of its own, which the window manager keeps above nothing: not a
        // dialog, not one that belongs to the main window, not "stay on top", not modal.
        QCOMPARE(window->windowType(), Qt::Window);
        QVERIFY(!(window->windowFlags() & Qt::WindowStaysOnTopHint));
        QVERIFY(window->windowHandle()->transientParent() == nullptr);
        QVERIFY(!window->isModal());
        opened << window;
    }
    // The main window comes in front of them.
    form.raise();
    form.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &form);

    // Opened again, a window comes back where it was.
    QWidget* traffic = form.trafficWindow();
    traffic->move(traffic->pos() + QPoint(0, -10));
    const QPoint moved = traffic->pos();
    traffic->close();
    form.findChild<QAction*>("N8")->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(traffic));
    QCOMPARE(traffic->pos(), moved);
}

int main(int argc, char** argv)
{
    // The screen, unless the test is given one.
    QTemporaryFile config;
    if (!qEnvironmentVariable("QT_QPA_PLATFORM").contains(QLatin1String("configfile"))) {
        if (!config.open() ||
            config.write(R"({"windowFrameMargins": true, "screens": [{"name": "screen",
                "x": 0, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96,
                "logicalBaseDpi": 96}]})") < 0)
            qFatal("no screen configuration");
        config.flush();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
    }
    QApplication app(argc, argv);
    TestPlacement test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_placement.moc"

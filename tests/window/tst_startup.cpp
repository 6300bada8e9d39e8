// What a user meets before and around the window: the command line (help, version, a misspelt
// option), where "Помощь" finds the manual, and F10, which opens the menu. The command line of
// the installed programs is also run from the package (tests/package/test_package.sh).
#include "app/CommandLine.h"
#include "app/HelpFile.h"
#include "app/StartUp.h"
#include "app/TForm1.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

using namespace lumo;

class TestStartUp : public QObject {
    Q_OBJECT
private slots:
    void commandLine_data();
    void commandLine();
    void helpFileFoundBesideTheExecutableFirst_data();
    void helpFileFoundBesideTheExecutableFirst();
    void f10OpensTheMenu();
};

using Action = CommandLine::Action;
Q_DECLARE_METATYPE(CommandLine::Action)

void TestStartUp::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CommandLine::Action>("action");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("error"); // the start of the one line

    QTest::newRow("nothing") << QStringList{} << Action::Run << "" << "";
    QTest::newRow("--port") << QStringList{"--port", "ttyUSB0"} << Action::Run << "ttyUSB0" << "";
    QTest::newRow("--port=") << QStringList{"--port=/dev/pts/3"} << Action::Run << "/dev/pts/3"
                             << "";
    QTest::newRow("Qt's own options pass")
        << QStringList{"-platform", "xcb", "-style=fusion", "-reverse", "--port", "ttyS0"}
        << Action::Run << "ttyS0" << "";
    QTest::newRow("--help") << QStringList{"--help"} << Action::Help << "" << "";
    QTest::newRow("-h, before another option")
        << QStringList{"-h", "--port", "x"} << Action::Help << "" << "";
    QTest::newRow("--version") << QStringList{"--version"} << Action::Version << "" << "";
    QTest::newRow("misspelt option") << QStringList{"--prot", "ttyUSB0"} << Action::Error << ""
                                     << "неизвестный параметр --prot";
    QTest::newRow("unknown short option")
        << QStringList{"-x"} << Action::Error << "" << "неизвестный параметр -x";
    QTest::newRow("--port without its value")
        << QStringList{"--port"} << Action::Error << "" << "ошибка в параметрах";
    QTest::newRow("an argument that is not an option")
        << QStringList{"ttyUSB0"} << Action::Error << "" << "лишний аргумент «ttyUSB0»";
}

// The program answers --help and --version and refuses what it does not know, instead of opening
// the window and ignoring it.
void TestStartUp::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Action, action);
    QFETCH(QString, port);
    QFETCH(QString, error);
    const CommandLine parsed = ParseCommandLine(QStringList{"lumo-config"} + arguments);
    QCOMPARE(parsed.action, action);
    QCOMPARE(parsed.port, port);
    QVERIFY2(error.isEmpty() ? parsed.error.isEmpty() : parsed.error.startsWith(error),
             qPrintable(parsed.error));
    QVERIFY(!parsed.error.contains(u'\n'));
    if (action == Action::Run) {
        // The window gets the port the command line named.
        StartUp windows(QStringList{"lumo-config"} + arguments);
        QCOMPARE(windows.Form1->ComPort1.port(), port.isEmpty() ? QStringLiteral("COM3") : port);
    }
}

void TestStartUp::helpFileFoundBesideTheExecutableFirst_data()
{
    QTest::addColumn<QStringList>("present"); // relative to the prefix
    QTest::addColumn<QString>("expected");    // relative to the prefix; empty: not found

    const QString beside = "lib/lumo-config/manual1.pdf";
    const QString data = "share/lumo-config/manual1.pdf";
    const QString doc = "share/doc/lumo-config/manual1.pdf";
    QTest::newRow("beside and in the data folder") << QStringList{beside, data} << beside;
    QTest::newRow("beside only") << QStringList{beside} << beside;
    QTest::newRow("data folder only") << QStringList{data} << data;
    // A system installed without documentation must not lose the manual: it is never looked
    // for there.
    QTest::newRow("documentation folder only") << QStringList{doc} << "";
    QTest::newRow("nowhere") << QStringList{} << "";
}

// A portable copy finds the manual beside itself; an installed one in its prefix's data folder
// (<prefix>/share/lumo-config), whatever the prefix. Every place looked at lies in the program's
// own tree: a copy of the program, a test among them, never sees the manual of a copy installed
// elsewhere on the machine.
void TestStartUp::helpFileFoundBesideTheExecutableFirst()
{
    QFETCH(QStringList, present);
    QFETCH(QString, expected);
    QTemporaryDir prefix;
    QDir dir(prefix.path());
    for (const QString& relative : present) {
        QVERIFY(dir.mkpath(QFileInfo(relative).path()));
        QFile f(dir.filePath(relative));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    const QStringList candidates = HelpFileCandidates(dir.filePath("lib/lumo-config"));
    for (const QString& candidate : candidates)
        QVERIFY2(candidate.startsWith(prefix.path() + u'/'), qPrintable(candidate));
    QCOMPARE(FindHelpFile(candidates), expected.isEmpty() ? QString() : dir.filePath(expected));
}

// F10 drops the first menu down, wherever the focus is in the window.
void TestStartUp::f10OpensTheMenu()
{
    StartUp windows(QStringList{"lumo-config"});
    TForm1* form = windows.Form1.get();
    form->ControlsDeleteTimer.setEnabled(false);
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form));
    auto* menu = form->findChild<QMenu*>("N1");
    QVERIFY(menu);
    QVERIFY(!menu->isVisible());
    QWidget* focus = form->findChild<QWidget*>("DACmaxEdit");
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_F10);
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(QApplication::activePopupWidget(), menu);
    QTest::keyClick(menu, Qt::Key_Escape);
    QTRY_VERIFY(!menu->isVisible());
}

QTEST_MAIN(TestStartUp)
#include "tst_startup.moc"

// The event loop the application object runs on, and that the choice stays out of the environment
// of programs the tool starts (the manual's viewer). Each case is a fresh process: the loop is
// chosen once, when the application object is made.
#include "app/Application.h"

#include <QAbstractEventDispatcher>
#include <QProcess>
#include <QtTest>

#include <cstdio>
#include <cstring>

using namespace lumo;

namespace {

// The child: makes the application object and tells its event loop and what it left in the
// environment.
int RunChild(int argc, char** argv)
{
    Application app(argc, argv);
    const bool glib = QByteArray(QAbstractEventDispatcher::instance()->metaObject()->className())
                          .contains("Glib");
    printf("%s %s\n", glib ? "glib" : "qt",
           qEnvironmentVariableIsSet("QT_NO_GLIB") ? qgetenv("QT_NO_GLIB").prepend('=').constData()
                                                   : "unset");
    return 0;
}

} // namespace

class TestEventLoop : public QObject {
    Q_OBJECT
private slots:
    void loopAndEnvironment_data();
    void loopAndEnvironment();
};

void TestEventLoop::loopAndEnvironment_data()
{
    QTest::addColumn<QString>("setting"); // "unset", or the value of QT_NO_GLIB
    QTest::addColumn<QString>("expected");
    QTest::newRow("not set: Qt's own") << "unset"
                                       << "qt unset";
    QTest::newRow("empty: GLib's") << ""
                                   << "glib =";
    QTest::newRow("set: Qt's own") << "1"
                                   << "qt =1";
}

void TestEventLoop::loopAndEnvironment()
{
    QFETCH(QString, setting);
    QFETCH(QString, expected);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_NO_GLIB");
    if (setting != "unset")
        env.insert("QT_NO_GLIB", setting);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--child"});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(), expected);
}

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return RunChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestEventLoop test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_eventloop.moc"

// Where the settings file lives: beside the executable for a copy in a folder the user may write
// to, in the user's configuration folder for an installed copy. The installed program itself is
// started under both layouts by the package test (tests/package/test_package.sh).
#include "app/TForm1.h"
#include "common/SettingsPath.h"
#include "ui/Messages.h"

#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace lumo;

class TestSettingsPath : public QObject {
    Q_OBJECT
private slots:
    void settingsFileGoesWhereItCanBeWritten_data();
    void settingsFileGoesWhereItCanBeWritten();
    void writableBesideTheExecutable_data();
    void writableBesideTheExecutable();
    void firstWriteCreatesTheConfigurationFolder();
    void systemProgramFolderNeverWritten_data();
    void systemProgramFolderNeverWritten();
};

void TestSettingsPath::settingsFileGoesWhereItCanBeWritten_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("configDir");
    QTest::addColumn<bool>("writableBeside");
    QTest::addColumn<QString>("expected");

    const QString config = "/home/anna/.config";
    QTest::newRow("portable copy")
        << "/home/anna/lumo/lumo-config" << config << true << "/home/anna/lumo/lumo-config.INI";
    QTest::newRow("installed copy") << "/usr/lib/lumo-config/lumo-config" << config << false
                                    << "/home/anna/.config/lumo-config/lumo-config.INI";
    QTest::newRow("installed, extension replaced")
        << "/opt/Lumo/Lumo.v2.exe" << config + "/" << false
        << "/home/anna/.config/Lumo.v2/Lumo.v2.INI";
    QTest::newRow("no configuration folder") << "/usr/lib/lumo-config/lumo-config" << QString()
                                             << false << "/usr/lib/lumo-config/lumo-config.INI";
}

void TestSettingsPath::settingsFileGoesWhereItCanBeWritten()
{
    QFETCH(QString, executable);
    QFETCH(QString, configDir);
    QFETCH(bool, writableBeside);
    QFETCH(QString, expected);
    QCOMPARE(SettingsFilePathFor(executable, configDir, writableBeside), expected);
}

void TestSettingsPath::writableBesideTheExecutable_data()
{
    QTest::addColumn<bool>("folderWritable");
    QTest::addColumn<int>("file"); // 0 none, 1 writable, 2 read-only
    QTest::addColumn<bool>("expected");

    QTest::newRow("writable folder, no file") << true << 0 << true;
    QTest::newRow("writable folder, read-only file") << true << 2 << true;
    QTest::newRow("read-only folder, no file") << false << 0 << false;
    QTest::newRow("read-only folder, writable file") << false << 1 << true;
    QTest::newRow("read-only folder, read-only file") << false << 2 << false;
}

// The question is put to the system: a read-only folder counts as such, whatever QFileInfo says.
void TestSettingsPath::writableBesideTheExecutable()
{
    QFETCH(bool, folderWritable);
    QFETCH(int, file);
    QFETCH(bool, expected);
    if (!folderWritable && ::geteuid() == 0)
        QSKIP("root may write into any folder; the package test covers this as another user");

    QTemporaryDir dir;
    const QString ini = dir.filePath("lumo-config.INI");
    if (file) {
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        if (file == 2)
            QVERIFY(f.setPermissions(QFileDevice::ReadOwner));
    }
    if (!folderWritable)
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const bool writable = SettingsFileWritable(ini);
    QFile::setPermissions(dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(writable, expected);
}

// An installed copy's first start finds no configuration folder: the first write makes it.
void TestSettingsPath::firstWriteCreatesTheConfigurationFolder()
{
    QTemporaryDir home;
    const QString ini = home.filePath(".config/lumo-config/lumo-config.INI");
    QStringList shown;
    const MessageBoxHook previous =
        setMessageBoxHook([&shown](QMessageBox& box) { shown << box.text(); });
    {
        TForm1 form;
        form.setSettingsFilePath(ini);
        form.ComPort1.setPortListSource([] { return QStringList{"ttyUSB0"}; });
        form.FormActivate();
    }
    setMessageBoxHook(previous);

    QFile f(ini);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("[Settings]\r\nSkin=GrayPlastic (internal)\r\n"));
    QCOMPARE(shown, QStringList());
}

QTEST_MAIN(TestSettingsPath)

void TestSettingsPath::systemProgramFolderNeverWritten_data()
{
    QTest::addColumn<QString>("folder"); // "temp": a folder of this test's own
    QTest::addColumn<bool>("system");

    // Root owns /usr/bin on every Debian system; root may also write there, which is the point.
    QTest::newRow("folder of an installed package") << "/usr/bin" << true;
    QTest::newRow("a link that leads there") << "link to /usr/bin" << true;
    QTest::newRow("a folder of the user's own") << "temp" << false;
}

// An installed copy keeps the settings file out of its folder under /usr even when root runs it,
// who may write there: a file left there would outlive the package.
void TestSettingsPath::systemProgramFolderNeverWritten()
{
    QFETCH(QString, folder);
    QFETCH(bool, system);
    QTemporaryDir temp;
    if (folder == "temp") {
        folder = temp.path();
    } else if (folder.startsWith("link to ")) {
        const QString link = temp.filePath("program");
        QVERIFY(QFile::link(folder.mid(8), link));
        folder = link;
    }
    const QString ini = folder + "/lumo-config.INI";
    QCOMPARE(SystemProgramFolder(folder), system);
    if (system)
        QVERIFY(!SettingsFileBesideExecutable(ini));
    else
        QCOMPARE(SettingsFileBesideExecutable(ini), SettingsFileWritable(ini));
    const QString path =
        SettingsFilePathFor(folder + "/lumo-config", "/root/.config",
                            SettingsFileBesideExecutable(SettingsFilePathFor(folder + "/lumo-config")));
    QCOMPARE(path, system ? QStringLiteral("/root/.config/lumo-config/lumo-config.INI") : ini);
}
#include "tst_settingspath.moc"

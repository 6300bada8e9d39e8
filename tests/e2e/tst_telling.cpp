// What the window tells the operator without being asked: why a port did not open, what a
// connect or a search found, what a write did; and what it refuses to take.
#include "app/TForm1.h"
#include "session/Connection.h"
#include "support/PortHolder.h"
#include "support/SimBench.h"
#include "support/SimProcess.h"
#include "ui/Messages.h"
#include "ui/TMessageForm.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
        form.activateWindow();
        (void)QTest::qWaitForWindowActive(&form);
        form.FormActivate();
    }
    ~Window() { setMessageBoxHook(previous); }
    SimProcess& add(const QStringList& args = {}, bool listed = true)
    {
        const QString log = dir.filePath(QString("sim%1.log").arg(sims.size()));
        sims.push_back(std::make_unique<SimProcess>());
        if (!sims.back()->start(QStringList(args) << "--log" << log))
            qFatal("%s", qPrintable(sims.back()->errorText()));
        if (listed)
            ports << sims.back()->ptyPath();
        return *sims.back();
    }
    template <class T> T* get(const char* name) { return form.findChild<T*>(name); }
    QComboBox* box() { return get<QComboBox>("ComboBox1"); }
    void click(const char* name) { QTest::mouseClick(get<QPushButton>(name), Qt::LeftButton); }
    void type(const QString& port) { box()->setEditText(port); }
    bool linked() { return form.ComPort1.connected() && form.indicator() == IndicatorGreen; }
    // Kept for a person to look at when LUMO_SCREENSHOTS names a folder.
    void screenshot(const QString& name)
    {
        const QString folder = qEnvironmentVariable("LUMO_SCREENSHOTS");
        QTest::qWait(50); // the window's new size is laid out from the event loop
        if (!folder.isEmpty())
            form.grab().save(folder + '/' + name + ".png");
    }
};

} // namespace

class TestTelling : public QObject {
    Q_OBJECT
private slots:
    void openFailureSaysWhy_data();
    void openFailureSaysWhy();
    void openFailureWithoutPermissionNamesTheGroup();
    void connectOutcomeOnTheStatusLine_data();
    void connectOutcomeOnTheStatusLine();
    void searchTellsWhatItFound_data();
    void searchTellsWhatItFound();
    void applyTellsWhatTheDeviceTook();
    void modeBoxTakesOnlyTheDevicesModes();
};

void TestTelling::openFailureSaysWhy_data()
{
    QTest::addColumn<bool>("held");
    QTest::addColumn<QString>("cause"); // a regular expression on the second line
    QTest::newRow("no such port") << false << "^Порта /dev/lumo-no-such-port нет в системе";
    QTest::newRow("held by another program") << true << "занят: его держит .*pid \\d+";
}

void TestTelling::openFailureSaysWhy()
{
    QFETCH(bool, held);
    QFETCH(QString, cause);
    Window w;
    PortHolder holder;
    QString port = "/dev/lumo-no-such-port";
    if (held) {
        port = w.add().ptyPath();
        QVERIFY(holder.hold(port));
    }
    w.type(port);
    w.click("ConnectBtn");
    QCOMPARE(w.shown.size(), 1);
    const QStringList lines = w.shown.first().split('\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.first(), QString("Ошибка открытия последовательного порта!"));
    QVERIFY2(lines.last().contains(QRegularExpression(cause)), qPrintable(lines.last()));
    QCOMPARE(w.box()->currentText(), port);
    QCOMPARE(w.form.indicator(), IndicatorRed);
}

// The operator outside the port's group is told the group, the command that adds them to it and
// that it takes a new login. Root opens any port, so the connect runs in a child process as
// nobody, on a line that only root and the group may open.
void TestTelling::openFailureWithoutPermissionNamesTheGroup()
{
    if (::geteuid() != 0)
        QSKIP("needs root to hand the line to a group and become nobody");
    const struct group* dialout = ::getgrnam("dialout");
    const struct passwd* nobody = ::getpwnam("nobody");
    if (!dialout || !nobody)
        QSKIP("no dialout group or nobody user");
    SimBench b;
    const QByteArray pty = QFile::encodeName(b.sim.ptyPath());
    QVERIFY(::chown(pty.constData(), 0, dialout->gr_gid) == 0);
    QVERIFY(::chmod(pty.constData(), 0660) == 0);
    int fds[2];
    QVERIFY(::pipe(fds) == 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (::setgroups(0, nullptr) != 0 ||
            ::setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0 ||
            ::setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0)
            ::_exit(99);
        ConnectBtnClick(b.ctx);
        const QByteArray text = b.view.messages.join("\f").toUtf8();
        (void)!::write(fds[1], text.constData(), size_t(text.size()));
        ::_exit(b.port.connected() ? 2 : 0);
    }
    ::close(fds[1]);
    QByteArray text;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        text.append(buf, n);
    ::close(fds[0]);
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    const QStringList lines = QString::fromUtf8(text).split('\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.first(), QString("Ошибка открытия последовательного порта!"));
    QVERIFY2(lines.last().contains("группе dialout") &&
                 lines.last().contains("sudo usermod -aG dialout $USER") &&
                 lines.last().contains("войдите в систему заново"),
             qPrintable(lines.last()));
}

void TestTelling::connectOutcomeOnTheStatusLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("said");
    QTest::newRow("a device of another kind")
        << QStringList{"--kind", "ZAT10"} << "ответил прибор другого типа: ZAT10, а не LUMO4-20";
    QTest::newRow("nothing answers") << QStringList{"--silent"} << "не ответил: проверьте кабель";
    QTest::newRow("the device") << QStringList{} << "Подключено: LUMO4-20 на порту";
}

void TestTelling::connectOutcomeOnTheStatusLine()
{
    QFETCH(QStringList, args);
    QFETCH(QString, said);
    Window w;
    const QSize designed = w.form.size();
    const QRect button = w.get<QPushButton>("ConnectBtn")->geometry();
    auto* line = w.form.findChild<QStatusBar*>("StatusLine");
    QVERIFY(line && !line->isVisible()); // nothing to say: the window is as designed
    SimProcess& sim = w.add(args);
    w.type(sim.ptyPath());
    w.click("ConnectBtn");
    QVERIFY2(w.form.statusText().contains(said), qPrintable(w.form.statusText()));
    QVERIFY(w.shown.isEmpty()); // no box in the connect's way
    QVERIFY(line->isVisible());
    // The designed controls stay where they were; the window grows below them.
    QCOMPARE(w.get<QPushButton>("ConnectBtn")->geometry(), button);
    QTRY_VERIFY(w.form.size().height() > designed.height());
    QCOMPARE(w.form.size().width(), designed.width());
    w.screenshot(QString("connect-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
    if (w.linked()) {
        w.click("ConnectBtn");
        QCOMPARE(w.form.statusText(), QString());
        QTRY_COMPARE(w.form.size(), designed);
    }
}

void TestTelling::searchTellsWhatItFound_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("said");
    QTest::addColumn<bool>("found");
    QTest::newRow("no serial port at all") << "none"
                                           << "нет последовательных портов" << false;
    QTest::newRow("the only port held") << "held"
                                        << "ни один порт не открылся.\n.*занят" << false;
    QTest::newRow("the only port closed to this user")
        << "closed"
        << "ни один порт не открылся.\nНет прав на порт .*: он доступен только "
           "пользователю root\\."
        << false;
    QTest::newRow("a silent device") << "silent"
                                     << "ни на одном порту: проверьте кабель" << false;
    QTest::newRow("a silent device, the typed port absent")
        << "silent typed"
        << "на открывшихся портах. Не проверены:\nПорта /dev/lumo-typed-but-absent нет" << false;
    QTest::newRow("the typed line, in no list") << "typed"
                                                << "Прибор найден на порту" << true;
}

void TestTelling::searchTellsWhatItFound()
{
    QFETCH(QString, setup);
    QFETCH(QString, said);
    QFETCH(bool, found);
    Window w;
    PortHolder holder;
    QString typed = "/dev/lumo-typed-but-absent";
    // Root opens every port: for "closed" the search runs as nobody, root kept as the saved
    // user so that the test takes it back afterwards.
    uid_t searchAs = ::getuid();
    if (setup == "held") {
        QVERIFY(holder.hold(w.add().ptyPath()));
        typed.clear();
    } else if (setup == "closed") {
        const struct passwd* nobody = ::getpwnam("nobody");
        if (::geteuid() != 0 || !nobody)
            QSKIP("needs root to close the line to everyone else, and a user nobody");
        const QByteArray pty = QFile::encodeName(w.add().ptyPath());
        QVERIFY(::chown(pty.constData(), 0, 0) == 0 && ::chmod(pty.constData(), 0600) == 0);
        searchAs = nobody->pw_uid;
        typed.clear();
        // The search saves the settings file as it ends: the folder is nobody's for it.
        const QStringList owned = QDir(w.dir.path()).entryList(QDir::Files) << ".";
        for (const QString& path : owned)
            QVERIFY(::chown(QFile::encodeName(w.dir.filePath(path)).constData(), searchAs, -1) ==
                    0);
    } else if (setup.startsWith("silent")) {
        w.add({"--silent"});
        if (setup == "silent")
            typed.clear();
    } else if (setup == "typed") {
        typed = w.add({}, false).ptyPath();
    } else {
        typed.clear();
    }
    w.type(typed);
    {
        const uid_t self = ::getuid();
        QVERIFY(::setresuid(searchAs, searchAs, -1) == 0);
        auto back = qScopeGuard([self] { (void)!::setresuid(self, self, -1); });
        w.click("btnFind");
        QTRY_VERIFY_WITH_TIMEOUT(!w.form.st.LinkBusy, Wait);
    }
    QVERIFY2(w.form.statusText().contains(QRegularExpression(said)),
             qPrintable(w.form.statusText()));
    QCOMPARE(w.linked(), found);
    QCOMPARE(w.box()->currentText(), typed); // the box keeps what the operator typed
    QVERIFY2(w.shown.isEmpty(), qPrintable(w.shown.join("\n---\n")));
    w.screenshot(QString("search-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
}

// A point with the other separator is written and the device's echo confirmed on the status line;
// text that is no number stays in its field, which says why.
void TestTelling::applyTellsWhatTheDeviceTook()
{
    const QLocale system;
    QLocale::setDefault(QLocale::c());
    auto restore = qScopeGuard([&] { QLocale::setDefault(system); });
    Window w;
    SimProcess& sim = w.add();
    w.type(sim.ptyPath());
    w.click("ConnectBtn");
    QVERIFY(w.linked());
    auto* field = w.get<QLineEdit>("DACmaxEdit");
    field->setFocus();
    field->setText("12,5");
    w.click("Button4");
    QTRY_COMPARE_WITH_TIMEOUT(w.form.statusText(),
                              QString("Записано «20 мА = 12»: прибор подтвердил."), Wait);
    QCOMPARE(sim.query("get 0x0133").toInt(), 120); // the point's whole part, in tenths

    field->setFocus();
    field->setText("12;5");
    w.click("Button4");
    QCOMPARE(field->text(), QString("12;5"));
    QVERIFY2(w.form.statusText().contains("«12;5» не число"), qPrintable(w.form.statusText()));
    QCOMPARE(field->toolTip(), w.form.statusText());
    w.screenshot("apply-refused");
    QTest::qWait(300); // the poll goes on: the refused text stays, the device keeps its point
    QCOMPARE(field->text(), QString("12;5"));
    QCOMPARE(sim.query("get 0x0133").toInt(), 120);
}

void TestTelling::modeBoxTakesOnlyTheDevicesModes()
{
    Window w;
    SimProcess& sim = w.add();
    w.type(sim.ptyPath());
    w.click("ConnectBtn");
    QVERIFY(w.linked());
    auto* modes = w.get<QComboBox>("InputModeCB");
    const int before = modes->currentIndex();
    const QString shown = modes->currentText();
    modes->setFocus();
    modes->lineEdit()->selectAll();
    QTest::keyClicks(modes, "abc");
    QTest::keyClick(modes, Qt::Key_Return);
    QVERIFY2(!modes->currentText().contains("abc"), qPrintable(modes->currentText()));
    QCOMPARE(modes->currentIndex(), before);
    // Half a name, then away: the box shows the device's mode again.
    modes->lineEdit()->selectAll();
    QTest::keyClicks(modes, "0-1");
    w.get<QLineEdit>("DACminEdit")->setFocus();
    QTRY_COMPARE(modes->currentText(), shown);
    QCOMPARE(modes->count(), 6);
    // A whole name is one of its modes, and is written.
    modes->setFocus();
    modes->lineEdit()->selectAll();
    QTest::keyClicks(modes, "0-10");
    QTest::keyClick(modes, Qt::Key_Return);
    QCOMPARE(modes->currentIndex(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(sim.query("get 0x0130").toInt(), 3, Wait);
    QCOMPARE(modes->count(), 6);
}

int main(int argc, char** argv)
{
    if (const int held = HoldPortIfAsked(argc, argv); held >= 0)
        return held;
    QApplication app(argc, argv);
    TestTelling test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_telling.moc"

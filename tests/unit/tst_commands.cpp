// The operator's configuration commands: what they queue in slot 0 and what they do to the
// editing flags.
#include "commands/Commands.h"
#include "session/Connection.h"
#include "support/Fixture.h"

#include <QtTest>

using namespace lumo;
using namespace lumo::test;

namespace {

struct Commands : CoreFixture {
    Commands()
    {
        layOutSlots();
        wire();
    }
    const PollSlot& slot0() const { return st.Slots[0]; }

    // A transmitter of the expected kind on whatever line is opened: every read answered (the
    // mode names with an empty list), every write echoed.
    void answerEverything()
    {
        port.responder = [](const QByteArray& frame) -> QByteArray {
            const int reg = frame.mid(5, 4).toInt(nullptr, 16);
            if (frame.mid(3, 2) == "06")
                return frame;
            if (reg == 0x0200)
                return ':' + ReadReply(5, {0xFFFF, 0xFFFF}) + '\n';
            return ':' + ReadReply(5, {uint16_t(reg == 0x0130 ? 0 : 1)}) + '\n';
        };
    }
    // Gives one of the operator's commands by its name.
    void give(const QString& command)
    {
        if (command == "4 мА") {
            view.texts[Control::DACminEdit] = "12";
            Button3Click(ctx);
        } else if (command == "20 мА") {
            view.texts[Control::DACmaxEdit] = "150";
            Button4Click(ctx);
        } else if (command == "Режим входа") {
            InputModeCBSelect(ctx, 1);
        } else {
            view.texts[Control::PointPosEdit] = "1";
            view.setText(Control::PointPosEdit, "2");
        }
    }
    int writesSent() const
    {
        int n = 0;
        for (const QByteArray& f : port.written)
            n += f.mid(3, 2) == "06";
        return n;
    }
};

} // namespace

class TestCommands : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Russian)); }

    void applyPoint_data();
    void applyPoint();
    void editingFlagStates();
    void secondApplyReplacesFirst();
    void pointPosition_data();
    void pointPosition();
    void inputModeWritesItsIndex();
    void commandGoesOnlyToThePortItWasGivenFor_data();
    void commandGoesOnlyToThePortItWasGivenFor();
    void resetWaitsForTheWriteThenReconnectsOnlyWhenGreen();
    void resetWaitEndsWhenClosing();
};

void TestCommands::applyPoint_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("max");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("written"); // -1: nothing queued, the text kept and the refusal shown

    for (const char* locale : {"ru_RU", "C", "en_US"}) {
        const auto row = [&](const char* name) -> QTestData& {
            return QTest::addRow("%s: %s", locale, name) << QString(locale);
        };
        row("4 mA 12,7") << false << "12,7" << 120;
        row("4 mA 12.7") << false << "12.7" << 120;
        row("4 mA -3") << false << "-3" << 0xFFE2;
        row("4 mA -3,9 truncates toward zero") << false << "-3,9" << 0xFFE2;
        row("20 mA 5000 wraps") << true << "5000" << (50000 & 0xFFFF);
        row("20 mA 10000 wraps") << true << "10000" << (100000 & 0xFFFF);
        row("20 mA 99999") << true << "99999" << -1;
        row("20 mA 99999,5") << true << "99999,5" << -1;
        row("20 mA abc") << true << "abc" << -1;
        row("20 mA empty") << true << "" << -1;
        row("20 mA both separators") << true << "1.234,5" << -1;
        row("20 mA thousands with a comma and a point") << true << "1,000.5" << -1;
        row("20 mA group separator") << true << QString::fromUtf8("1\u00a0000") << -1;
        row("20 mA blank inside") << true << "12 5" << -1;
    }
}

void TestCommands::applyPoint()
{
    QFETCH(QString, locale);
    QFETCH(bool, max);
    QFETCH(QString, typed);
    QFETCH(int, written);
    QLocale::setDefault(QLocale(locale));
    const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale(QLocale::Russian)); });
    Commands c;
    const Control field = max ? Control::DACmaxEdit : Control::DACminEdit;
    bool& editing = max ? c.st.DACmaxEditing : c.st.DACminEditing;
    c.view.texts[field] = typed;
    max ? Button4Click(c.ctx) : Button3Click(c.ctx);
    QCOMPARE(c.view.text(field), typed); // the typed text stays, refused or not
    if (written < 0) {
        QCOMPARE(c.slot0().WritePending, 0);
        QVERIFY(editing); // the device's value does not overwrite what is being mended
        QVERIFY2(c.view.problems.value(field).startsWith("Точка не записана"),
                 qPrintable(c.view.problems.value(field)));
        QCOMPARE(c.view.status, c.view.problems.value(field));
    } else {
        QCOMPARE(c.slot0().WritePending, 1);
        QCOMPARE(c.slot0().WriteSent, 0);
        QCOMPARE(int(c.slot0().WriteRegister), max ? 307 : 308);
        QCOMPARE(int(c.slot0().WriteValue), written);
        QVERIFY(c.view.problems.value(field).isEmpty());
        QVERIFY(!editing);
    }
}

void TestCommands::editingFlagStates()
{
    Commands c;
    DACminEditEnter(c.ctx);
    QVERIFY(c.st.DACminEditing);
    DACminEditExit(c.ctx);
    QVERIFY(!c.st.DACminEditing);
    c.view.setText(Control::DACminEdit, "5"); // a change by the program also sets it
    QVERIFY(c.st.DACminEditing);
    DACminEditExit(c.ctx);
    Button3Enter(c.ctx); // tabbing through the apply button freezes the field
    QVERIFY(c.st.DACminEditing);
    QVERIFY(!c.st.DACmaxEditing);
    Button4Enter(c.ctx);
    QVERIFY(c.st.DACmaxEditing);
}

void TestCommands::secondApplyReplacesFirst()
{
    Commands c;
    c.view.texts[Control::DACminEdit] = "1";
    Button3Click(c.ctx);
    c.st.Slots[0].WriteSent = 1; // the first write has gone out
    c.view.texts[Control::DACmaxEdit] = "2";
    Button4Click(c.ctx);
    QCOMPARE(int(c.slot0().WriteRegister), 307);
    QCOMPARE(int(c.slot0().WriteValue), 20);
    QCOMPARE(c.slot0().WriteSent, 0); // goes out at slot 0's next turn
}

void TestCommands::pointPosition_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("written");
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("9, beyond the spin range") << "9" << 9;
    QTest::newRow("12") << "12" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("negative") << "-1" << -1;
    QTest::newRow("letter") << "3a" << -1;
}

void TestCommands::pointPosition()
{
    QFETCH(QString, text);
    QFETCH(int, written);
    Commands c;
    c.view.texts[Control::PointPosEdit] = "4";
    c.view.setText(Control::PointPosEdit, text);
    if (written < 0) {
        QCOMPARE(c.slot0().WritePending, 0);
    } else {
        QCOMPARE(int(c.slot0().WriteRegister), 33);
        QCOMPARE(int(c.slot0().WriteValue), written);
    }
    // The device's own value, shown, queues nothing.
    Commands r;
    r.view.showPointPosition(2);
    QCOMPARE(r.view.text(Control::PointPosEdit), QString("2"));
    QCOMPARE(r.slot0().WritePending, 0);
}

void TestCommands::inputModeWritesItsIndex()
{
    Commands c;
    InputModeCBSelect(c.ctx, 2);
    QCOMPARE(int(c.slot0().WriteRegister), 304);
    QCOMPARE(int(c.slot0().WriteValue), 2);
}

void TestCommands::commandGoesOnlyToThePortItWasGivenFor_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("connected"); // given on the open ttyA while the box says ttyB
    QTest::addColumn<QString>("connectTo");
    for (const char* command : {"4 мА", "20 мА", "Режим входа", "Позиция запятой"}) {
        for (bool connected : {false, true}) {
            const QString row = QString("%1, %2").arg(command, connected ? "connected" : "closed");
            QTest::newRow(qPrintable(row + ", then ttyB")) << command << connected << "ttyB";
            QTest::newRow(qPrintable(row + ", then ttyA")) << command << connected << "ttyA";
        }
    }
}

// A command is tied to the port it was given for: the open one (whatever the port box says), or
// while closed the one the box names. On a line lost with the command queued it waits; a connect
// to another port drops it and says which command and why; nothing is written to a port before
// its device has been identified.
void TestCommands::commandGoesOnlyToThePortItWasGivenFor()
{
    QFETCH(QString, command);
    QFETCH(bool, connected);
    QFETCH(QString, connectTo);
    Commands c;
    c.answerEverything();
    c.port.setPort("ttyA");
    c.view.texts[Control::ComboBox1] = "ttyA";
    if (connected) {
        QCOMPARE(ConnectBtnClick(c.ctx), QString("LUMO4-20"));
        c.timer1.setEnabled(false); // the poll stays still: the command stays queued
        c.view.texts[Control::ComboBox1] = "ttyB";
    }
    c.give(command);
    QCOMPARE(c.slot0().WritePending, 1);
    QCOMPARE(c.st.WriteForPort, QString("ttyA"));
    if (connected)
        c.port.loseLine();
    QCOMPARE(c.writesSent(), 0);

    c.port.written.clear();
    c.view.texts[Control::ComboBox1] = connectTo;
    QCOMPARE(ConnectBtnClick(c.ctx), QString("LUMO4-20"));
    QCOMPARE(c.writesSent(), 0);
    QCOMPARE(c.port.written.first().mid(3, 6), QByteArray("030710")); // the identification first
    if (connectTo == "ttyA") {
        QCOMPARE(c.slot0().WritePending, 1);
        QVERIFY(c.view.messages.isEmpty());
    } else {
        QCOMPARE(c.slot0().WritePending, 0);
        QCOMPARE(c.view.messages.size(), 1);
        const QString message = c.view.messages.first();
        QVERIFY2(message.contains("«" + command) && message.contains("ttyA") &&
                     message.contains("ttyB"),
                 qPrintable(message));
    }
}

void TestCommands::resetWaitsForTheWriteThenReconnectsOnlyWhenGreen()
{
    // Red: the echo ends the wait and nothing more happens.
    Commands c;
    QTimer::singleShot(20, [&] {
        QCOMPARE(int(c.slot0().WriteRegister), 0xFF05);
        QCOMPARE(int(c.slot0().WriteValue), 1);
        ClearWriteRequest(c.st, 0);
    });
    sBitBtn2Click(c.ctx);
    QCOMPARE(c.slot0().WritePending, 0);
    QVERIFY(!c.port.connected());

    // Green with the port open: disconnect, then connect again, which reopens the port and
    // identifies; the silent line then ends disconnected.
    Commands g;
    g.port.open();
    g.view.image = IndicatorGreen;
    g.view.texts[Control::ComboBox1] = "ttyX";
    QTimer::singleShot(20, [&] { ClearWriteRequest(g.st, 0); });
    sBitBtn2Click(g.ctx);
    QCOMPARE(g.port.written.size(), 9); // the identification of the second connect
    QVERIFY(!g.port.connected());
    QCOMPARE(g.port.port(), QString("ttyX"));
}

void TestCommands::resetWaitEndsWhenClosing()
{
    Commands c;
    QTimer::singleShot(20, [&] { c.events.setClosing(); });
    QElapsedTimer t;
    t.start();
    sBitBtn2Click(c.ctx);
    QVERIFY(t.elapsed() < 5000);
    QCOMPARE(c.slot0().WritePending, 1);
}

QTEST_GUILESS_MAIN(TestCommands)
#include "tst_commands.moc"

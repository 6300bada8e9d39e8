// Connecting, identification, the configuration commands and disconnecting, against the virtual
// transmitter over a pseudo-terminal through the real serial port code.
#include "session/Connection.h"
#include "support/SimBench.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace lumo;
using namespace lumo::test;

namespace {

// Time-out in milliseconds for every QTRY_* wait in this file.
constexpr int Wait = 5000;

using Bench = SimBench;

} // namespace

class TestConnect : public QObject {
    Q_OBJECT
private slots:
    // A Russian default locale makes the comma the decimal separator, so the ',' checked in
    // ADC_Text and typed values such as "150,7" rely on this running first.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Russian)); }

    void connectIdentifiesReadsNamesAndModeThenPolls();
    void otherKindsAreIdentifiedAndRefused_data();
    void otherKindsAreIdentifiedAndRefused();
    void portThatCannotBeOpened();
    void modeNames_data();
    void modeNames();
    void calibration_data();
    void calibration();
    void decimalPointAndInputModeWrites();
    void resetWhileConnectedReconnects();
    void disconnect();
};

void TestConnect::connectIdentifiesReadsNamesAndModeThenPolls()
{
    Bench b({}, 50);
    QVERIFY(b.connect());
    QCOMPARE(b.view.inputModes, QStringList({"4-20", "0-20", "0-5", "0-10", "P100", "TCK"}));
    QCOMPARE(b.view.inputModeIndex, 0);
    QCOMPARE(b.st.Slots[0].DeviceAddress, 1);

    // These are Modbus ASCII read requests (function 03): address, function, first register, count
    // and LRC. For example, ":010302000002F8" reads two registers from 0x0200 at address 1, and
    // its LRC is 0x100 − (01+03+02+00+00+02 = 08) = F8.
    const QStringList expected = {
        ":FF0307100001E6",                                       // identification, at 255
        ":010302000002F8", ":010302020002F6", ":010302040002F4", // names, at the device's address
        ":010302060002F2", ":010302080002F0", ":0103020A0002EE",
        ":0103020C0002EC",                                       // the closing pair
        ":010301300001CA",                                       // the input mode
        ":FF0301350001C7", ":FF0301340001C8", ":FF0301330001C9", // first cycle: slots 1 to 4
        ":FF0300210001DC", ":010300000001FB",                    // then slot 0
    };
    // Polling keeps adding requests, so the test waits for at least as many as expected and then
    // compares only that prefix, in order.
    QTRY_VERIFY_WITH_TIMEOUT(b.requests().size() >= expected.size(), Wait);
    QCOMPARE(b.requests().mid(0, expected.size()), expected);
    // PointPosEdit gets a text only once a poll cycle has answered, so the value checks must wait
    // for it.
    QTRY_VERIFY_WITH_TIMEOUT(b.view.texts.contains(Control::PointPosEdit), Wait);
    // The field shows the register divided by ten, so the transmitter's default register value
    // yields "100".
    QCOMPARE(b.view.text(Control::DACmaxEdit), QString("100"));
    QCOMPARE(b.view.text(Control::DACminEdit), QString("0"));
    QCOMPARE(b.view.text(Control::PointPosEdit), QString("1"));
    QTRY_VERIFY_WITH_TIMEOUT(b.view.text(Control::ADC_Text).contains(','), Wait);
    QVERIFY(!b.view.text(Control::ResultText).isEmpty());
    QVERIFY(b.view.messages.isEmpty());
}

void TestConnect::otherKindsAreIdentifiedAndRefused_data()
{
    QTest::addColumn<QStringList>("args");
    // The number of frames sent before the connection is refused.
    QTest::addColumn<int>("requests");
    QTest::newRow("ZAT5") << QStringList{"--kind", "ZAT5"} << 2;
    QTest::newRow("LUMO144") << QStringList{"--kind", "LUMO144"} << 3;
    QTest::newRow("ZAT10") << QStringList{"--kind", "ZAT10"} << 5;
    QTest::newRow("ZAT18") << QStringList{"--kind", "ZAT18"} << 6;
    QTest::newRow("LUMO152") << QStringList{"--kind", "LUMO152"} << 8;
    QTest::newRow("LUMO124") << QStringList{"--kind", "LUMO124"} << 8;
    QTest::newRow("LUMO114") << QStringList{"--kind", "LUMO114"} << 9;
    QTest::newRow("LUMO") << QStringList{"--kind", "LUMO"} << 9;
    // With no answers at all, all nine identification requests go out and each one times out.
    QTest::newRow("no device") << QStringList{"--silent"} << 9;
    QTest::newRow("exceptions only") << QStringList{} << 9;
}

void TestConnect::otherKindsAreIdentifiedAndRefused()
{
    QFETCH(QStringList, args);
    QFETCH(int, requests);
    Bench b(args);
    // With no arguments, the transmitter is present but answers every request with an exception.
    if (args.isEmpty())
        QVERIFY(b.sim.command("exception on"));
    // The indicator is preset to green so the test can see the refusal turn it red.
    b.view.image = IndicatorGreen;
    QElapsedTimer t;
    t.start();
    ConnectBtnClick(b.ctx);
    const qint64 ms = t.elapsed();
    QVERIFY(!b.port.connected());
    QCOMPARE(b.view.image, IndicatorRed);
    QVERIFY(!b.timer1.enabled());
    QVERIFY(b.view.messages.isEmpty());
    QCOMPARE(b.requests().size(), requests);
    // ConnectBtnClick returns only after the attempts are over, so the measured time should cover
    // nine time-outs: at least 405 ms and under 850 ms.
    if (args.contains("--silent"))
        QVERIFY2(ms >= 9 * 45 && ms < 9 * 50 + 400, qPrintable(QString::number(ms)));
}

void TestConnect::portThatCannotBeOpened()
{
    Bench b;
    b.view.texts[Control::ComboBox1] = "/dev/lumo-no-such-port";
    // Set beforehand to check that a failed open clears it.
    b.st.AwaitingReply = true;
    ConnectBtnClick(b.ctx);
    QCOMPARE(b.view.messages.size(), 1);
    QCOMPARE(b.view.messages.first(),
             QString::fromUtf8("Ошибка открытия последовательного порта!\nПорта "
                               "/dev/lumo-no-such-port нет в системе: проверьте имя порта и "
                               "подключение адаптера."));
    QVERIFY(!b.port.connected());
    QCOMPARE(b.port.port(), QString("/dev/lumo-no-such-port"));
    QVERIFY(!b.st.AwaitingReply);
    // No frame is sent when the port never opens.
    QVERIFY(b.requests().isEmpty());
}

void TestConnect::modeNames_data()
{
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("index");
    QTest::newRow("one name of four") << QStringList{"names ABCD"} << QStringList{"ABCD"} << 0;
    QTest::newRow("three characters")
        << QStringList{"names 0-5,ABCD", "set 0x130 1"} << QStringList{"0-5", "ABCD"} << 1;
    QTest::newRow("no answer at the third pair")
        << QStringList{"names A,B,C,D", "drop 0x204"} << QStringList{} << 0;
    QTest::newRow("mode none") << QStringList{"names A,B", "set 0x130 0xFFFF"}
                               << QStringList{"A", "B"} << -1;
}

void TestConnect::modeNames()
{
    QFETCH(QStringList, commands);
    QFETCH(QStringList, items);
    QFETCH(int, index);
    Bench b;
    for (const QString& cmd : commands)
        QVERIFY2(b.sim.command(cmd), qPrintable(cmd));
    QVERIFY(b.connect()); // the connection succeeds without a complete list too
    QCOMPARE(b.view.inputModes, items);
    // An empty list forces index −1, whatever the row gives.
    QCOMPARE(b.view.inputModeIndex, items.isEmpty() ? -1 : index);
}

void TestConnect::calibration_data()
{
    QTest::addColumn<bool>("max");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("stored"); // the register afterwards; -1: unchanged
    QTest::addColumn<QString>("shown");
    // 150,7 is stored as 1500 and shown as 150, so the fraction typed is not kept.
    QTest::newRow("20 mA 150,7") << true << "150,7" << 1500 << "150";
    QTest::newRow("4 mA 12,7") << false << "12,7" << 120 << "12";
    // −30 is stored as the 16-bit value 65536 − 30 = 65506.
    QTest::newRow("4 mA -3") << false << "-3" << 65506 << "-3";
    // 40000 reads back as a signed 16-bit value, 40000 − 65536 = −25536, which is shown as −2553.
    QTest::newRow("20 mA above 3276 wraps") << true << "4000" << 40000 << "-2553";
    // A dot is accepted as well as the locale's comma.
    QTest::newRow("4 mA 12.7") << false << "12.7" << 120 << "12";
    QTest::newRow("4 mA 12;7 refused") << false << "12;7" << -1 << "12;7";
    QTest::newRow("20 mA abc refused") << true << "abc" << -1 << "abc";
}

void TestConnect::calibration()
{
    QFETCH(bool, max);
    QFETCH(QString, typed);
    QFETCH(int, stored);
    QFETCH(QString, shown);
    Bench b;
    QVERIFY(b.connect());
    const Control field = max ? Control::DACmaxEdit : Control::DACminEdit;
    const QString reg = max ? "0x133" : "0x134";
    // The register's value is read before the edit, so a refused entry can be shown to leave it
    // unchanged.
    const int before = b.reg(reg);
    QTRY_VERIFY_WITH_TIMEOUT(b.view.texts.contains(field), Wait);

    // The operator enters the field, types, and presses the apply button.
    max ? DACmaxEditEnter(b.ctx) : DACminEditEnter(b.ctx);
    b.view.setText(field, typed);
    max ? DACmaxEditExit(b.ctx) : DACminEditExit(b.ctx);
    max ? Button4Enter(b.ctx) : Button3Enter(b.ctx);
    max ? Button4Click(b.ctx) : Button3Click(b.ctx);

    if (stored < 0) {
        QCOMPARE(b.view.text(field), shown);
        // Several poll cycles pass here, and any of them would overwrite a field that had not kept
        // its refused text.
        QTest::qWait(600); // a few cycles: the field keeps the text, the device is unchanged
        QCOMPARE(b.view.text(field), shown);
        QVERIFY(!b.view.problems.value(field).isEmpty());
        QCOMPARE(b.reg(reg), before);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(b.reg(reg), stored, Wait);
    QTRY_COMPARE_WITH_TIMEOUT(b.view.text(field), shown, Wait);
}

void TestConnect::decimalPointAndInputModeWrites()
{
    Bench b;
    QVERIFY(b.connect());
    // Setting this field writes the decimal-point register 0x21 to the device.
    b.view.setText(Control::PointPosEdit, "2");
    QTRY_COMPARE_WITH_TIMEOUT(b.reg("0x21"), 2, Wait);
    // With two decimal places, the shown reading has two digits after the comma.
    QTRY_VERIFY_WITH_TIMEOUT(b.view.text(Control::ADC_Text).section(',', 1).size() == 2, Wait);

    InputModeCBSelect(b.ctx, 2);
    QTRY_COMPARE_WITH_TIMEOUT(b.reg("0x130"), 2, Wait);
}

void TestConnect::resetWhileConnectedReconnects()
{
    Bench b;
    QVERIFY(b.connect());
    // The device is changed before the reset, so the reset's effect and the fresh read of names
    // can both be seen.
    QVERIFY(b.sim.command("set 0x133 2500"));
    QVERIFY(b.sim.command("names X,Y"));
    const int before = b.requests().size();
    sBitBtn2Click(b.ctx);
    QCOMPARE(b.reg("0x133"), 1000); // factory settings
    // This is a function 06 write of value 1 to register 0xFF05 at address 1; its LRC is 0x100 −
    // 0x0C (the low byte of 01+06+FF+05+00+01 = 0x10C) = F4.
    QVERIFY(b.requests().mid(before).contains(":0106FF050001F4"));
    QVERIFY(b.port.connected());
    QCOMPARE(b.view.image, IndicatorGreen);
    // The mode names are read again after the reset, not kept from before it.
    QCOMPARE(b.view.inputModes, QStringList({"X", "Y"})); // read anew
}

void TestConnect::disconnect()
{
    Bench b;
    QVERIFY(b.connect());
    // A second click on the same button disconnects.
    ConnectBtnClick(b.ctx);
    QVERIFY(!b.port.connected());
    QVERIFY(!b.timer1.enabled());
    QCOMPARE(b.view.image, IndicatorRed);
    QVERIFY(!b.st.AwaitingReply && !b.st.PollCycleActive);
    // Disconnecting resets the slot counter, so the next poll cycle starts at slot 0.
    QCOMPARE(b.st.CurrentSlot, 0u);
}

QTEST_GUILESS_MAIN(TestConnect)
#include "tst_connect.moc"

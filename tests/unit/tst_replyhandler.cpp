// What one received packet does to the poll table and to the window.
#include "poll/Readings.h"
#include "poll/ReplyHandler.h"
#include "support/Fixture.h"

#include <QtTest>

using namespace lumo;
using namespace lumo::test;

namespace {

struct Handler : CoreFixture {
    Handler()
    {
        layOutSlots();
        port.open();
        view.texts[Control::PointPosEdit] = "0";
    }
    void awaiting(uint32_t slot) { Expect(st, slot); }
    // Handles the frame with an event pending, which must run at the handler's end, after the
    // table and the window were updated.
    void handle(const QByteArray& text)
    {
        pendingRan = false;
        QMetaObject::invokeMethod(
            &port,
            [this] {
                pendingRan = true;
                seen = view.texts;
            },
            Qt::QueuedConnection);
        ComDataPacket1Packet(ctx, text);
    }
    bool pendingRan = false;
    QHash<Control, QString> seen; // the texts shown when the pending event ran
};

} // namespace

class TestReplyHandler : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Russian)); }

    void showsEachSlot_data();
    void showsEachSlot();
    void insertDecimalPoint_data();
    void insertDecimalPoint();
    void outputCurrentWithPointSeparator();
    void outputCurrentAsQtFormatsIt();
    void rejectedOrAddressZeroKeepsTheWait_data();
    void rejectedOrAddressZeroKeepsTheWait();
    void slot0ReplyClearsOnlyASentWrite_data();
    void slot0ReplyClearsOnlyASentWrite();
    void pairValuesJoinTwoRegisters();
    void editingFlagsLeaveFieldsAlone();
    void pointPositionIsShownAsTheDevicesValue();
    void exchangeOnlyHandsOverAddressAndValue();
};

void TestReplyHandler::showsEachSlot_data()
{
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("places");
    QTest::addColumn<int>("control");
    QTest::addColumn<QString>("shown");

    const int adc = int(Control::ADC_Text), out = int(Control::ResultText);
    const int min = int(Control::DACminEdit), max = int(Control::DACmaxEdit);
    QTest::newRow("reading 1234, 2 places") << 0 << 1234 << "2" << adc << "12,34";
    QTest::newRow("reading 5, 2 places") << 0 << 5 << "2" << adc << "0,05";
    QTest::newRow("reading -5, 2 places") << 0 << 65531 << "2" << adc << "-0,05";
    QTest::newRow("reading -1234, 1 place") << 0 << 64302 << "1" << adc << "-123,4";
    QTest::newRow("reading -1, no places") << 0 << 65535 << "0" << adc << "-1";
    QTest::newRow("places not a number") << 0 << 1234 << "x" << adc << "1234";
    QTest::newRow("places empty") << 0 << 1234 << "" << adc << "1234";
    QTest::newRow("current 0") << 1 << 0 << "0" << out << "4";
    QTest::newRow("current 1") << 1 << 1 << "0" << out << "4,0002";
    QTest::newRow("current 2048") << 1 << 2048 << "0" << out << "4,5";
    QTest::newRow("current 32768") << 1 << 32768 << "0" << out << "12";
    QTest::newRow("current 65535") << 1 << 65535 << "0" << out << "19,9997";
    QTest::newRow("4 mA point 1234") << 2 << 1234 << "0" << min << "123";
    QTest::newRow("4 mA point -15") << 2 << 65521 << "0" << min << "-1";
    QTest::newRow("20 mA point 1234") << 3 << 1234 << "0" << max << "123";
    QTest::newRow("20 mA point -30") << 3 << 65506 << "0" << max << "-3";
}

void TestReplyHandler::showsEachSlot()
{
    QFETCH(int, slot);
    QFETCH(int, value);
    QFETCH(QString, places);
    QFETCH(int, control);
    QFETCH(QString, shown);

    Handler h;
    h.view.texts[Control::PointPosEdit] = places;
    h.awaiting(slot);
    h.handle(ReadReply(1, {uint16_t(value)}));
    QCOMPARE(h.view.text(Control(control)), shown);
    QVERIFY(h.pendingRan);
    QCOMPARE(h.seen.value(Control(control)), shown);
    QVERIFY(!h.st.AwaitingReply);
    QCOMPARE(h.st.Slots[slot].SlotAnswered, 1);
    QCOMPARE(h.st.Slots[slot].SlotValues[0], value);
    QCOMPARE(h.port.clears, 1);
}

void TestReplyHandler::insertDecimalPoint_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("places");
    QTest::addColumn<QString>("result");
    QTest::newRow("1234/2") << "1234" << 2 << "12,34";
    QTest::newRow("5/2") << "5" << 2 << "0,05";
    QTest::newRow("12/2") << "12" << 2 << "0,12";
    QTest::newRow("12/3") << "12" << 3 << "0,012";
    QTest::newRow("0 places") << " 77\t" << 0 << "77";
    QTest::newRow("-12/2") << "-12" << 2 << "-0,12";
    QTest::newRow("-123/2") << "-123" << 2 << "-1,23";
    QTest::newRow("huge places stay bounded") << "7" << 2000000000 << "0," + QString(31, '0') + "7";
}

void TestReplyHandler::insertDecimalPoint()
{
    QFETCH(QString, text);
    QFETCH(int, places);
    QFETCH(QString, result);
    QCOMPARE(InsertDecimalPoint(text, places), result);
}

// The current's text is made without the double-conversion library; it must be the text that
// QString::number(mA, 'g', 15) gives, cut at four decimals. The text depends on the sign, on how
// many digits the whole milliamperes have (which decides the rounding at the 15th digit) and on
// the 4096ths: every one of those, at each count of whole digits and at the borders where
// rounding carries into a new digit.
void TestReplyHandler::outputCurrentAsQtFormatsIt()
{
    const auto expected = [](int32_t v) {
        QString text = QString::number(4.0 + static_cast<double>(v) * 16.0 / 65536.0, 'g', 15);
        const int separator = text.indexOf(QLatin1Char('.'));
        if (separator >= 0)
            text.truncate(separator + 1 + 4);
        return text;
    };
    int compared = 0;
    for (const int64_t whole : {0, 1, 9, 10, 99, 100, 999, 1000, 4321, 9999, 10000, 99999,
                                100000, 524287, 524291}) {
        for (int64_t k = 0; k < 4096; ++k) {
            for (const int sign : {1, -1}) {
                const int64_t v = sign * (whole * 4096 + k) - 16384;
                if (v < INT32_MIN || v > INT32_MAX)
                    continue;
                const QString want = expected(static_cast<int32_t>(v));
                if (FormatOutputCurrent(static_cast<int32_t>(v), QLatin1Char('.')) != want)
                    QFAIL(qPrintable(QString("v = %1: %2 expected").arg(v).arg(want)));
                ++compared;
            }
        }
    }
    QVERIFY(compared > 100000);
    for (const int32_t v : {INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1, -16384, -16385,
                            -16383, -20480, -12288})
        QCOMPARE(FormatOutputCurrent(v, QLatin1Char('.')), expected(v));
    QCOMPARE(FormatOutputCurrent(-16384 - 4096 * 1000 - 1, QLatin1Char(',')),
             QString("-1000,0002"));
}

// Where the system's separator is a point, both readings use it, and the current is cut at four
// decimals as it is with a comma.
void TestReplyHandler::outputCurrentWithPointSeparator()
{
    QCOMPARE(FormatOutputCurrent(1, QLatin1Char('.')), QString("4.0002"));
    QCOMPARE(FormatOutputCurrent(65535, QLatin1Char('.')), QString("19.9997"));
    QCOMPARE(FormatOutputCurrent(65535, QLatin1Char(',')), QString("19,9997"));
    QCOMPARE(FormatOutputCurrent(2048, QLatin1Char('.')), QString("4.5"));

    QLocale::setDefault(QLocale::c());
    Handler h;
    h.view.texts[Control::PointPosEdit] = "1";
    h.awaiting(0);
    h.handle(ReadReply(1, {902}));
    h.awaiting(1);
    h.handle(ReadReply(1, {58982}));
    QLocale::setDefault(QLocale(QLocale::Russian));
    QCOMPARE(h.view.text(Control::ADC_Text), QString("90.2"));
    QCOMPARE(h.view.text(Control::ResultText), QString("18.3999"));
}

void TestReplyHandler::rejectedOrAddressZeroKeepsTheWait_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("answered");
    QByteArray badLrc = ReadReply(1, {7});
    badLrc[badLrc.size() - 2] = badLrc.at(badLrc.size() - 2) == '0' ? '1' : '0';
    QTest::newRow("bad LRC") << badLrc << 0;
    QTest::newRow("even length") << ReadReply(1, {7}).chopped(1) << 0;
    QTest::newRow("exception") << ReplyText(1, 0x83, {2}) << 0;
    QTest::newRow("address 0") << ReadReply(0, {7}) << 1;
}

void TestReplyHandler::rejectedOrAddressZeroKeepsTheWait()
{
    QFETCH(QByteArray, text);
    QFETCH(int, answered);
    Handler h;
    h.awaiting(1);
    h.handle(text);
    QVERIFY(h.st.AwaitingReply);
    QCOMPARE(h.st.Slots[1].SlotAnswered, answered);
    QVERIFY(h.view.changes.isEmpty());
    QCOMPARE(h.port.clears, 1); // the queues are purged whatever the outcome
    QVERIFY(h.pendingRan);      // and pending events run
}

void TestReplyHandler::slot0ReplyClearsOnlyASentWrite_data()
{
    QTest::addColumn<bool>("sent");
    QTest::addColumn<bool>("queuedSince"); // a command given while the write was on the line
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("pendingRegister"); // 0: no write left queued
    QTest::addColumn<int>("pendingValue");
    QTest::addColumn<QString>("shown");
    const QByteArray echo = ReplyText(1, 6, {0x01, 0x34, 0x04, 0xCE});
    // The echo confirms the write; the value written is the 4 mA point's, never shown as the
    // input reading: "На входе" keeps the last reading.
    QTest::newRow("echo of the sent write") << true << false << echo << 0 << 0 << "77,7";
    // The echo confirms the write that went out, not the one queued after it, which goes out at
    // the slot's next turn; the mode written is no input reading either.
    QTest::newRow("echo of the sent write, another queued since")
        << true << true << echo << 0x0130 << 2 << "77,7";
    QTest::newRow("read reply while the write waits for its turn")
        << false << false << ReadReply(1, {1234}) << 0x0134 << 1230 << "123,4";
}

void TestReplyHandler::slot0ReplyClearsOnlyASentWrite()
{
    QFETCH(bool, sent);
    QFETCH(bool, queuedSince);
    QFETCH(QByteArray, reply);
    QFETCH(int, pendingRegister);
    QFETCH(int, pendingValue);
    QFETCH(QString, shown);
    Handler h;
    h.view.texts[Control::PointPosEdit] = "1";
    h.view.texts[Control::ADC_Text] = "77,7";
    QueueWrite(h.st, 0x0134, 1230);
    h.st.Slots[0].WriteSent = sent;
    h.awaiting(0);
    if (queuedSince)
        QueueWrite(h.st, 0x0130, 2);
    h.handle(reply);
    const PollSlot& s = h.st.Slots[0];
    QCOMPARE(s.WritePending, pendingRegister ? 1 : 0);
    QCOMPARE(s.WriteSent, 0);
    QCOMPARE(s.WriteRegister, pendingRegister);
    QCOMPARE(s.WriteValue, pendingValue);
    QCOMPARE(h.view.text(Control::ADC_Text), shown);
    QVERIFY(!h.st.AwaitingReply);
}

void TestReplyHandler::pairValuesJoinTwoRegisters()
{
    Handler h;
    PollSlot& s = h.st.Slots[0];
    s.PairValues = 1;
    s.ReadCount = 2;
    s.SlotValues[2] = 99;
    h.awaiting(0);
    h.handle(ReadReply(1, {0x4142, 0x4344}));
    QCOMPARE(uint32_t(s.SlotValues[0]), 0x43444142u);
    QCOMPARE(s.SlotValues[1], 0);
    QCOMPARE(s.SlotValues[2], 99); // beyond ReadCount: kept
}

void TestReplyHandler::editingFlagsLeaveFieldsAlone()
{
    Handler h;
    h.view.onChange[Control::DACminEdit] = [&] { DACminEditChange(h.ctx); };
    h.view.texts[Control::DACminEdit] = "typed";
    h.st.DACminEditing = true;
    h.awaiting(2);
    h.handle(ReadReply(1, {1234}));
    QCOMPARE(h.view.text(Control::DACminEdit), QString("typed"));
    QVERIFY(h.st.DACminEditing);

    // Once the field is left, the next reply shows the device's value, and showing it is no
    // edit: the field stays the device's.
    h.st.DACminEditing = false;
    h.awaiting(2);
    h.handle(ReadReply(1, {1234}));
    QCOMPARE(h.view.text(Control::DACminEdit), QString("123"));
    QVERIFY(!h.st.DACminEditing);
}

void TestReplyHandler::pointPositionIsShownAsTheDevicesValue()
{
    Handler h;
    bool deviceValueSeen = false;
    h.view.onChange[Control::PointPosEdit] = [&] { deviceValueSeen = h.view.showingDeviceValue(); };
    h.awaiting(4);
    h.handle(ReadReply(1, {2}));
    QCOMPARE(h.view.text(Control::PointPosEdit), QString("2"));
    QVERIFY(deviceValueSeen);
    QVERIFY(!h.view.showingDeviceValue());
}

void TestReplyHandler::exchangeOnlyHandsOverAddressAndValue()
{
    Handler h;
    h.st.ExchangeActive = true;
    QueueWrite(h.st, 0x0021, 3);
    h.st.Slots[0].WriteSent = 1;
    h.awaiting(0);
    h.st.Line.sent({true, 255, 0x03, 0x0200, 2, 0}, 50, 0); // the exchange's read of a pair
    h.handle(ReadReply(7, {0x1234, 0x5678}));
    QCOMPARE(h.st.Slots[0].DeviceAddress, 7);
    QCOMPARE(h.st.Slots[0].SlotValues[0], 0x1234);
    QCOMPARE(h.st.Slots[0].WritePending, 1);
    QVERIFY(h.view.changes.isEmpty());
}

QTEST_GUILESS_MAIN(TestReplyHandler)
#include "tst_replyhandler.moc"

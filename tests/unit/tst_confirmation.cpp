// Whether a reply fits the request on the line, and what the reply handler does with one that
// does not: a late reply to an earlier request, or one for another device, answers nothing.
#include "poll/Observer.h"
#include "protocol/Confirmation.h"
#include "support/Fixture.h"

#include <QtTest>

using namespace lumo;
using namespace lumo::test;

Q_DECLARE_METATYPE(lumo::ReplyFit)

namespace {

SentRequest Read(uint8_t address, uint16_t reg, uint16_t count)
{
    return {true, address, 0x03, reg, count, 0};
}

SentRequest Write(uint8_t address, uint16_t reg, uint16_t value)
{
    return {true, address, 0x06, reg, value, 0};
}

// An echo of a write, built here from its bytes.
QByteArray Echo(uint8_t address, uint16_t reg, uint16_t value)
{
    return ReplyText(address, 0x06,
                     {uint8_t(reg >> 8), uint8_t(reg), uint8_t(value >> 8), uint8_t(value)});
}

// Remembers the verdicts the reply handler reports.
struct Verdicts : Observer {
    QList<ReplyVerdict> seen;
    QList<ReplyFit> fits;
    void frameReceived(const ReceivedFrame& f) override
    {
        seen << f.verdict;
        fits << f.fit;
    }
};

} // namespace

class TestConfirmation : public QObject {
    Q_OBJECT
private slots:
    void replyFitsItsRequest_data();
    void replyFitsItsRequest();
    void frameThatDoesNotFitKeepsTheWait();
    void lateReplyOfAnotherSlotIsNotShown();
    void replyFromBeforeAReopenAnswersNothing();
    void portJustOpenedIsUnsettledForEveryUser();
};

void TestConfirmation::replyFitsItsRequest_data()
{
    QTest::addColumn<SentRequest>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<ReplyFit>("fit");
    QTest::addColumn<int>("got"); // what the traffic window names as the field that did not fit

    const SentRequest read1 = Read(255, 0x0710, 1);
    const SentRequest read2 = Read(5, 0x0200, 2);
    const SentRequest write = Write(5, 0x0133, 1500);
    QTest::newRow("read, any address for 255") << read1 << ReadReply(7, {1}) << ReplyFit::Fits << 0;
    QTest::newRow("read of two") << read2 << ReadReply(5, {0x3420, 0x3230}) << ReplyFit::Fits << 0;
    QTest::newRow("read of two answered with one value")
        << read2 << ReadReply(5, {0x3420}) << ReplyFit::ByteCount << 2;
    QTest::newRow("read of one answered with two values")
        << read1 << ReadReply(5, {1, 2}) << ReplyFit::ByteCount << 4;
    QTest::newRow("byte count that the data does not bear out")
        << read1 << ReplyText(5, 0x03, {4, 0, 1}) << ReplyFit::ByteCount << 4;
    // The count fits the request, the data that follows does not bear it out.
    QTest::newRow("count right, data one byte short")
        << read1 << ReplyText(5, 0x03, {2, 0}) << ReplyFit::ByteCount << 2;
    QTest::newRow("count right, data one byte long")
        << read1 << ReplyText(5, 0x03, {2, 0, 1, 7}) << ReplyFit::ByteCount << 2;
    QTest::newRow("read answered by an echo")
        << read1 << Echo(5, 0x0710, 1) << ReplyFit::Function << 0x06;
    QTest::newRow("read refused") << read1 << ReplyText(5, 0x83, {2}) << ReplyFit::Refused << 0;
    QTest::newRow("a write's refusal for a read")
        << read1 << ReplyText(5, 0x86, {2}) << ReplyFit::Function << 0x86;
    QTest::newRow("known address") << read2 << ReadReply(5, {1, 2}) << ReplyFit::Fits << 0;
    QTest::newRow("another address") << read2 << ReadReply(6, {1, 2}) << ReplyFit::Address << 6;
    QTest::newRow("refusal from another address")
        << read2 << ReplyText(6, 0x83, {2}) << ReplyFit::Address << 6;
    QTest::newRow("address 0 is left to the handler")
        << read2 << ReadReply(0, {1, 2}) << ReplyFit::Fits << 0;
    QTest::newRow("echo") << write << Echo(5, 0x0133, 1500) << ReplyFit::Fits << 0;
    QTest::newRow("echo of another register")
        << write << Echo(5, 0x0134, 1500) << ReplyFit::Register << 0x0134;
    QTest::newRow("echo of another value")
        << write << Echo(5, 0x0133, 1200) << ReplyFit::Value << 1200;
    QTest::newRow("echo followed by more bytes")
        << write << ReplyText(5, 0x06, {0x01, 0x33, 0x05, 0xDC, 0x00}) << ReplyFit::Value << 1500;
    QTest::newRow("write answered by a read reply")
        << write << ReadReply(5, {1500}) << ReplyFit::Function << 0x03;
    QTest::newRow("write refused") << write << ReplyText(5, 0x86, {3}) << ReplyFit::Refused << 0;
    QTest::newRow("nothing asked")
        << SentRequest{} << ReadReply(5, {1}) << ReplyFit::NoRequest << 0;
    // A CR inside a pair passes the frame checks when the LRC comes out right ("3\r" sums as
    // 0xFD, "0\r" as 0xDD), but the fields end at it: too short to be read as a reply.
    QTest::newRow("echo with a CR among its fields")
        << write << QByteArray("0506013\r05DC16\r") << ReplyFit::Value << 0;
    QTest::newRow("read reply with a CR after its function")
        << read1 << QByteArray("01030\r1F\r") << ReplyFit::Function << 0;
}

void TestConfirmation::replyFitsItsRequest()
{
    QFETCH(SentRequest, request);
    QFETCH(QByteArray, reply);
    QFETCH(ReplyFit, fit);
    QFETCH(int, got);

    protocol::DecodedReply decoded;
    const protocol::ReplyCheck check = protocol::CheckReply(reply, decoded);
    QVERIFY(check == protocol::ReplyCheck::Ok || check == protocol::ReplyCheck::Function);
    QCOMPARE(CheckConfirmation(request, decoded), fit);
    QCOMPARE(MismatchedField(fit, decoded), got);
}

// A reply that does not fit is dropped: the slot is not answered, the window shows nothing, the
// wait goes on, and the line is unsettled. The reply that fits then ends the wait.
void TestConfirmation::frameThatDoesNotFitKeepsTheWait()
{
    CoreFixture f;
    f.layOutSlots();
    f.port.open();
    Verdicts v;
    f.ctx.observer = &v;
    f.st.CurrentSlot = 2;
    f.st.Line.sent(Read(255, 0x0134, 1), 500, 0);
    f.st.AwaitingReply = true;
    f.st.Line.settled();

    ComDataPacket1Packet(f.ctx, ReadReply(5, {0x0710, 1})); // a late reply of a read of two
    QVERIFY(f.st.AwaitingReply);
    QVERIFY(!f.st.Slots[2].SlotAnswered);
    QVERIFY(!f.view.texts.contains(Control::DACminEdit));
    QVERIFY(f.st.Line.unsettled());
    QCOMPARE(v.seen.last(), ReplyVerdict::NotAnswer);
    QCOMPARE(v.fits.last(), ReplyFit::ByteCount);

    ComDataPacket1Packet(f.ctx, ReadReply(5, {1234}));
    QVERIFY(!f.st.AwaitingReply);
    QCOMPARE(v.seen.last(), ReplyVerdict::Accepted);
    QCOMPARE(f.view.texts.value(Control::DACminEdit), QString("123"));
}

// A reply that comes after its slot's wait ended, when the poll has moved on to another slot (or
// an exchange has begun on slot 0), is no reply of that slot.
void TestConfirmation::lateReplyOfAnotherSlotIsNotShown()
{
    CoreFixture f;
    f.layOutSlots();
    f.port.open();
    SentRequest read = Read(255, 0x0133, 1);
    read.slot = 3;
    f.st.Line.sent(read, 500, 0);
    f.st.Line.ended();
    f.st.CurrentSlot = 0;
    f.st.AwaitingReply = false;
    ComDataPacket1Packet(f.ctx, ReadReply(5, {2505}));
    QVERIFY(!f.view.texts.contains(Control::ADC_Text));
    QVERIFY(!f.st.Slots[0].SlotAnswered);
}

// The port closed and opened again: the request of the earlier opening is forgotten, and a reply
// to it that comes now answers nothing, not even a wait that is set up by hand.
void TestConfirmation::replyFromBeforeAReopenAnswersNothing()
{
    CoreFixture f;
    f.layOutSlots();
    f.wire();
    f.port.open();
    Expect(f.st, 2);
    f.port.close();
    f.port.open();
    f.st.AwaitingReply = true;
    f.port.deliver(':' + ReadReply(255, {40}) + '\n');
    QVERIFY(f.st.AwaitingReply);
    QVERIFY(!f.st.Slots[2].SlotAnswered);
    QVERIFY(f.view.changes.isEmpty());
}

// Whoever opens the port (a connect, a search, each port of the parallel search) finds it
// unsettled: something from before the opening may still be on its way.
void TestConfirmation::portJustOpenedIsUnsettledForEveryUser()
{
    CoreFixture f;
    f.wire();
    f.st.Line.settled();
    f.port.open();
    QVERIFY(f.st.Line.unsettled());
    QVERIFY(!f.st.Line.onLine());
}

QTEST_GUILESS_MAIN(TestConfirmation)
#include "tst_confirmation.moc"

// Blocking exchanges against a scripted device: identification, the mode names, the mode.
#include "protocol/ModbusAscii.h"
#include "session/Exchange.h"
#include "support/Fixture.h"

#include <QtTest>

#include <map>

using namespace lumo;
using namespace lumo::test;

namespace {

// Register and count of a read request frame, read back from its hex text.
struct Read {
    int address, reg, count;
};
Read ParseRead(const QByteArray& frame)
{
    return {frame.mid(1, 2).toInt(nullptr, 16), frame.mid(5, 4).toInt(nullptr, 16),
            frame.mid(9, 4).toInt(nullptr, 16)};
}

// A device at address 5 that answers the registers it has.
struct Device : CoreFixture {
    std::map<int, uint16_t> regs;
    bool refuses = true; // an exception for a register it lacks; otherwise silence
    int lose = 0;        // replies still to be lost
    int lateMs = 0;      // replies come this late, after the wait has moved on

    Device()
    {
        layOutSlots();
        wire();
        port.open();
        st.Line.settled(); // a line at rest
        port.responder = [this](const QByteArray& frame) -> QByteArray {
            const QByteArray reply = replyTo(frame);
            if (reply.isEmpty() || lose-- > 0)
                return {};
            if (lateMs == 0)
                return reply;
            QTimer::singleShot(lateMs, &port, [this, reply] { port.deliver(reply); });
            return {};
        };
    }
    QByteArray replyTo(const QByteArray& frame) const
    {
        const Read r = ParseRead(frame);
        std::vector<uint16_t> values;
        for (int i = 0; i < r.count; ++i) {
            auto it = regs.find(r.reg + i);
            if (it == regs.end())
                return refuses ? ':' + ReplyText(5, 0x83, {2}) + '\n' : QByteArray();
            values.push_back(it->second);
        }
        QByteArray text =
            r.count == 1 ? ReadReply(5, {values[0]}) : ReadReply(5, {values[0], values[1]});
        return ':' + text + '\n';
    }
    QList<int> registersAsked() const
    {
        QList<int> out;
        for (const QByteArray& f : port.written)
            out << ParseRead(f).reg;
        return out;
    }
    void names(std::initializer_list<uint16_t> words)
    {
        int r = 0x0200;
        for (uint16_t w : words)
            regs[r++] = w;
    }
};

} // namespace

class TestExchange : public QObject {
    Q_OBJECT
private slots:
    void identifiesEachKind_data();
    void identifiesEachKind();
    void identifiesDespiteALostReply_data();
    void identifiesDespiteALostReply();
    void lateDeviceIsNeverTakenForAnotherKind_data();
    void lateDeviceIsNeverTakenForAnotherKind();
    void answerAfterATimeOutIsAskedAgain();
    void replyReceivedWithinTheWaitAnswersAtItsTick();
    void modeNames_data();
    void modeNames();
    void modeNamesWithoutClosingPairAreBounded();
    void inputMode();
    void connectsReadsAreNeverPollAnswers();
};

void TestExchange::identifiesEachKind_data()
{
    QTest::addColumn<QList<int>>("answered");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QList<int>>("asked");
    QTest::newRow("LUMO4-20") << QList<int>{0x710, 0} << "LUMO4-20" << QList<int>{0x710};
    QTest::newRow("ZAT10") << QList<int>{0x20, 0x10, 0} << "ZAT10"
                           << QList<int>{0x710, 0x120, 0xC0, 0x20, 0x10};
    QTest::newRow("LUMO") << QList<int>{0} << "LUMO"
                          << QList<int>{0x710, 0x120, 0xC0, 0x20, 0x100, 0x20, 0x40, 0x10, 0};
    QTest::newRow("nothing") << QList<int>{} << ""
                             << QList<int>{0x710, 0x120, 0xC0, 0x20, 0x100, 0x20, 0x40, 0x10, 0};
}

void TestExchange::identifiesEachKind()
{
    QFETCH(QList<int>, answered);
    QFETCH(QString, kind);
    QFETCH(QList<int>, asked);
    Device d;
    for (int r : answered)
        d.regs[r] = 1;
    d.timer1.setEnabled(true);
    QCOMPARE(IdentifyDevice(d.ctx, 0), kind);
    QCOMPARE(d.registersAsked(), asked);
    QVERIFY(!d.st.ExchangeActive);
    QCOMPARE(d.st.ExchangeWaiting, !kind.isEmpty());
    QVERIFY(d.timer1.enabled()); // given back as found
    QVERIFY(!d.detect.enabled());
    // The first request goes to 255, the later ones to the address that answered.
    QCOMPARE(ParseRead(d.port.written.first()).address, 255);
    if (!answered.isEmpty())
        QCOMPARE(d.st.Slots[0].DeviceAddress, 5);
}

void TestExchange::identifiesDespiteALostReply_data()
{
    QTest::addColumn<QList<int>>("answered");
    QTest::addColumn<bool>("refuses");
    QTest::addColumn<int>("lost");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QList<int>>("asked");
    const QList<int> all = {0x710, 0x120, 0xC0, 0x20, 0x100, 0x20, 0x40, 0x10, 0};
    // The identification's own reply lost: "LUMO" answers, is asked again on a quiet line (the
    // lost reply might yet have come), and the kind that met silence before it is asked again.
    QTest::newRow("LUMO4-20, its first reply lost")
        << QList<int>{0x710, 0} << true << 1 << "LUMO4-20" << all + QList<int>{0, 0x710};
    // A real device of another kind stays what it is, whether it refuses or ignores the
    // registers it lacks.
    QTest::newRow("ZAT10 that refuses") << QList<int>{0x20, 0x10, 0} << true << 0 << "ZAT10"
                                        << QList<int>{0x710, 0x120, 0xC0, 0x20, 0x10};
    QTest::newRow("ZAT10 that stays silent")
        << QList<int>{0x20, 0x10, 0} << false << 0 << "ZAT10"
        << QList<int>{0x710, 0x120, 0xC0, 0x20, 0x20, 0x10, 0x710, 0x120, 0xC0};
    QTest::newRow("LUMO that stays silent")
        << QList<int>{0} << false << 0 << "LUMO" << all + QList<int>{0} + all.mid(0, 8);
}

void TestExchange::identifiesDespiteALostReply()
{
    QFETCH(QList<int>, answered);
    QFETCH(bool, refuses);
    QFETCH(int, lost);
    QFETCH(QString, kind);
    QFETCH(QList<int>, asked);
    Device d;
    for (int r : answered)
        d.regs[r] = 1;
    d.refuses = refuses;
    d.lose = lost;
    QCOMPARE(IdentifyDevice(d.ctx, 0), kind);
    QCOMPARE(d.registersAsked(), asked);
    QVERIFY(d.st.ExchangeWaiting);
}

void TestExchange::lateDeviceIsNeverTakenForAnotherKind_data()
{
    QTest::addColumn<QList<int>>("answered");
    QTest::addColumn<bool>("refuses");
    QTest::newRow("ZAT10, refusing") << QList<int>{0x20, 0x10, 0} << true;
    QTest::newRow("ZAT10, silent") << QList<int>{0x20, 0x10, 0} << false;
    QTest::newRow("LUMO4-20") << QList<int>{0x710, 0} << true;
}

// Each reply comes 70 ms after its request, when the next request's wait has begun: it is no
// answer to that request, so no kind is found (a device beyond the wait counts as silent).
void TestExchange::lateDeviceIsNeverTakenForAnotherKind()
{
    QFETCH(QList<int>, answered);
    QFETCH(bool, refuses);
    Device d;
    for (int r : answered)
        d.regs[r] = 1;
    d.refuses = refuses;
    d.lateMs = 70;
    QCOMPARE(IdentifyDevice(d.ctx, 0), QString());
    QVERIFY(!d.st.ExchangeWaiting);
}

// After a time-out, the answer to the next request may be the late one: it counts only once the
// request has been asked again on a quiet line.
void TestExchange::answerAfterATimeOutIsAskedAgain()
{
    Device d;
    d.regs[0x0130] = 2;
    d.lose = 1;
    QCOMPARE(ReadInputMode(d.ctx, 0), -1); // the reply lost: timed out, the line unsettled
    QVERIFY(d.st.Line.unsettled());
    QCOMPARE(ReadInputMode(d.ctx, 0), 2);
    QCOMPARE(d.registersAsked(), (QList<int>{0x130, 0x130, 0x130}));
    QVERIFY(!d.st.Line.unsettled());
}

// A reply the port received within the wait, in the same wake as the wait's tick, with the tick
// handed over first: it answers the request, and nothing is asked again.
void TestExchange::replyReceivedWithinTheWaitAnswersAtItsTick()
{
    Device d;
    d.regs[0x0130] = 2;
    d.port.responder = [&d](const QByteArray& frame) {
        d.port.unannounced = d.replyTo(frame);
        return QByteArray();
    };
    QCOMPARE(ReadInputMode(d.ctx, 0), 2);
    QCOMPARE(d.registersAsked(), QList<int>{0x130});
    QVERIFY(!d.st.Line.unsettled());
}

void TestExchange::modeNames_data()
{
    // Each name the device holds is one item at the device's index, whatever it contains.
    QTest::addColumn<QList<int>>("words");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("one name of four")
        << QList<int>{0x5431, 0x3030, 0xFFFF, 0xFFFF} << QStringList{"T100"};
    QTest::newRow("three characters, then more")
        << QList<int>{0x302D, 0x3500, 0x342D, 0x3230, 0xFFFF, 0xFFFF} << QStringList{"0-5", "4-20"};
    QTest::newRow("first name empty")
        << QList<int>{0x0000, 0, 0x4142, 0, 0xFFFF, 0xFFFF} << QStringList{"", "AB"};
    QTest::newRow("later name empty")
        << QList<int>{0x4142, 0, 0x0000, 0, 0x4344, 0, 0xFFFF, 0xFFFF}
        << QStringList{"AB", "", "CD"};
    QTest::newRow("a blank, a comma and a quote in names")
        << QList<int>{0x5020, 0x3130, 0x412C, 0x4200, 0x2241, 0, 0xFFFF, 0xFFFF}
        << QStringList{"P 10", "A,B", "\"A"};
    QTest::newRow("no names") << QList<int>{0xFFFF, 0xFFFF} << QStringList{};
    QTest::newRow("time-out at the third pair") << QList<int>{0x4142, 0, 0x4344, 0} << QStringList{};
    QTest::newRow("cyrillic")
        << QList<int>{0xD2CF, 0, 0xFFFF, 0xFFFF} << QStringList{QString::fromUtf8("ТП")};
    QTest::newRow("the code page's upper half")
        << QList<int>{0xB931, 0xB043, 0xA8B8, 0x9680, 0xFFFF, 0xFFFF}
        << QStringList{QString::fromUtf8("№1°C"), QString::fromUtf8("Ёё–Ђ")};
}

void TestExchange::modeNames()
{
    QFETCH(QList<int>, words);
    QFETCH(QStringList, names);
    Device d;
    int r = 0x0200;
    for (int w : words)
        d.regs[r++] = uint16_t(w);
    QCOMPARE(ReadInputModeNames(d.ctx, 0), names);
    QCOMPARE(d.st.Slots[0].PairValues, 0); // given back
    QCOMPARE(ParseRead(d.port.written.first()).count, 2);
}

void TestExchange::modeNamesWithoutClosingPairAreBounded()
{
    Device d;
    d.port.responder = [](const QByteArray&) {
        return ':' + ReadReply(5, {0x4142, 0x4344}) + '\n';
    };
    // Some 32,000 exchanges: on a loaded machine one of them would meet a tick of the running
    // time-out timer before its reply. The bound is what is tested here, not the time-outs.
    QObject::disconnect(&d.detect, &Timer::tick, nullptr, nullptr);
    QCOMPARE(ReadInputModeNames(d.ctx, 0), QStringList());
    QCOMPARE(ParseRead(d.port.written.last()).reg, 0xFFFE); // the last pair below the top
}

void TestExchange::inputMode()
{
    Device d;
    d.regs[0x0130] = 2;
    QCOMPARE(ReadInputMode(d.ctx, 0), 2);
    d.regs[0x0130] = 0xFFFF;
    QCOMPARE(ReadInputMode(d.ctx, 0), -1);
    d.regs.erase(0x0130);
    QCOMPARE(ReadInputMode(d.ctx, 0), -1);
}

// The reads after the identification (the names, the mode) are the connect's: their answers are
// handed over, never shown as the input reading, and a late answer to the last of them, once the
// exchange is over, answers nothing.
void TestExchange::connectsReadsAreNeverPollAnswers()
{
    Device d;
    d.names({0x342D, 0x3230, 0xFFFF, 0xFFFF});
    d.regs[0x0130] = 3;
    QCOMPARE(ReadInputModeNames(d.ctx, 0), QStringList{"4-20"});
    QCOMPARE(ReadInputMode(d.ctx, 0), 3);
    QVERIFY(d.view.changes.isEmpty());

    d.lateMs = 80;
    QCOMPARE(ReadInputMode(d.ctx, 0), -1);
    d.st.CurrentSlot = 0; // as a connect leaves it for the poll
    QTest::qWait(200);
    QVERIFY(d.view.changes.isEmpty());
    QVERIFY(d.st.Line.unsettled());
}

QTEST_GUILESS_MAIN(TestExchange)
#include "tst_exchange.moc"

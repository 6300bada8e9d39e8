// The COM port control option's negotiation and commands apart from any socket, byte by byte. The
// bytes expected are written out here by hand from the Telnet (RFC 854, 855, 1143) and COM port
// control option (RFC 2217) documents, not produced by the code under test.
#include "transport/Rfc2217Codec.h"
#include "support/Bytes.h"

#include <QtTest>

using namespace lumo;
using lumo::test::B;

namespace {

// IAC = 255, SB = 250, SE = 240, WILL 251, WONT 252, DO 253, DONT 254; options BINARY 0,
// SUPPRESS-GO-AHEAD 3, COM-PORT-OPTION 44.
QByteArray ComPortSb(std::initializer_list<int> payload)
{
    return B({255, 250, 44}) + B(payload) + B({255, 240});
}

} // namespace

class TestRfc2217Codec : public QObject {
    Q_OBJECT
private slots:
    void theOfferAsksForTheOptionBinaryAndNoGoAhead();
    void negotiation_data();
    void negotiation();
    void settingsAndPurges_data();
    void settingsAndPurges();
    void serverAnswers_data();
    void serverAnswers();
    void speedRefused_data();
    void speedRefused();
};

void TestRfc2217Codec::theOfferAsksForTheOptionBinaryAndNoGoAhead()
{
    Rfc2217Codec c;
    QCOMPARE(c.comPort(), Rfc2217Codec::Opt::No);
    QCOMPARE(c.offer(), B({255, 251, 44, 255, 251, 0, 255, 253, 0, 255, 251, 3, 255, 253, 3}));
    QCOMPARE(c.comPort(), Rfc2217Codec::Opt::WantYes);
    QCOMPARE(c.negotiate(253, 44), QByteArray()); // DO: the answer to our WILL, not answered
    QCOMPARE(c.comPort(), Rfc2217Codec::Opt::Yes);

    // A new connection forgets the last one's options.
    c.reset();
    QCOMPARE(c.comPort(), Rfc2217Codec::Opt::No);
    c.offer();
    QCOMPARE(c.negotiate(254, 44), QByteArray()); // DONT: refused
    QCOMPARE(c.comPort(), Rfc2217Codec::Opt::No);
}

void TestRfc2217Codec::negotiation_data()
{
    // What the server sends, as (verb, option) pairs, and all that the client answers to it.
    QTest::addColumn<bool>("offered");
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<QByteArray>("answers");

    QTest::newRow("our offer accepted both ways: nothing more")
        << true << B({253, 44, 253, 0, 251, 0, 253, 3, 251, 3}) << QByteArray();
    QTest::newRow("an option we do not speak refused, each way, every time")
        << true << B({253, 24, 251, 1, 253, 24})
        << B({255, 252, 24}) + B({255, 254, 1}) + B({255, 252, 24});
    QTest::newRow("an option we speak, offered by the server, accepted once each way")
        << false << B({253, 0, 253, 0, 251, 3, 251, 3}) << B({255, 251, 0}) + B({255, 253, 3});
    QTest::newRow("an option turned off is acknowledged once, each way")
        << true << B({253, 0, 251, 0, 254, 0, 254, 0, 252, 0, 252, 0})
        << B({255, 252, 0}) + B({255, 254, 0});
    QTest::newRow("our request refused: no answer to the refusal")
        << true << B({252, 3, 254, 3}) << QByteArray();
    QTest::newRow("turning off what is off: no answer")
        << false << B({254, 44, 252, 44}) << QByteArray();
}

// The mirrored rule for our side (DO, DONT) and the server's (WILL, WONT): no request is
// answered twice and no answer is answered, so the two sides never loop.
void TestRfc2217Codec::negotiation()
{
    QFETCH(bool, offered);
    QFETCH(QByteArray, server);
    QFETCH(QByteArray, answers);
    Rfc2217Codec c;
    if (offered)
        c.offer();
    QByteArray sent;
    for (int i = 0; i + 1 < server.size(); i += 2)
        sent += c.negotiate(uint8_t(server[i]), uint8_t(server[i + 1]));
    QCOMPARE(sent.toHex(' '), answers.toHex(' '));
}

void TestRfc2217Codec::settingsAndPurges_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("expected");

    Rfc2217Codec c;
    // SET-BAUDRATE (1) with the speed as four bytes, most significant first.
    QTest::newRow("9600") << c.askSpeed(9600) << ComPortSb({1, 0x00, 0x00, 0x25, 0x80});
    QTest::newRow("115200") << c.askSpeed(115200) << ComPortSb({1, 0x00, 0x01, 0xC2, 0x00});
    QTest::newRow("a speed byte 0xFF doubled")
        << c.askSpeed(0x0000FFFF) << ComPortSb({1, 0, 0, 255, 255, 255, 255});
    // SET-DATASIZE 8, SET-PARITY, SET-STOPSIZE 1, SET-CONTROL no flow control (1), DTR off (9),
    // RTS off (12).
    QTest::newRow("line settings, no parity")
        << Rfc2217Codec::lineSettings(Parity::None)
        << ComPortSb({2, 8}) + ComPortSb({3, 1}) + ComPortSb({4, 1}) + ComPortSb({5, 1}) +
               ComPortSb({5, 9}) + ComPortSb({5, 12});
    QTest::newRow("line settings, even parity")
        << Rfc2217Codec::lineSettings(Parity::Even)
        << ComPortSb({2, 8}) + ComPortSb({3, 3}) + ComPortSb({4, 1}) + ComPortSb({5, 1}) +
               ComPortSb({5, 9}) + ComPortSb({5, 12});
    QTest::newRow("parity none") << Rfc2217Codec::setParity(Parity::None) << ComPortSb({3, 1});
    QTest::newRow("parity odd") << Rfc2217Codec::setParity(Parity::Odd) << ComPortSb({3, 2});
    QTest::newRow("parity even") << Rfc2217Codec::setParity(Parity::Even) << ComPortSb({3, 3});
    QTest::newRow("parity mark") << Rfc2217Codec::setParity(Parity::Mark) << ComPortSb({3, 4});
    QTest::newRow("parity space") << Rfc2217Codec::setParity(Parity::Space) << ComPortSb({3, 5});
    // PURGE-DATA (12): the server's receive buffer 1, transmit buffer 2, both 3.
    QTest::newRow("purge input") << Rfc2217Codec::purge(true, false) << ComPortSb({12, 1});
    QTest::newRow("purge output") << Rfc2217Codec::purge(false, true) << ComPortSb({12, 2});
    QTest::newRow("purge both") << Rfc2217Codec::purge(true, true) << ComPortSb({12, 3});
}

void TestRfc2217Codec::settingsAndPurges()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, expected);
    QCOMPARE(sent.toHex(' '), expected.toHex(' '));
}

void TestRfc2217Codec::serverAnswers_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("heard");
    QTest::addColumn<int>("speed");

    using H = Rfc2217Codec::Heard;
    QTest::newRow("speed confirmed (101)")
        << 44 << B({101, 0x00, 0x01, 0xC2, 0x00}) << int(H::Speed) << 115200;
    QTest::newRow("speed confirmation cut short")
        << 44 << B({101, 0x00, 0x01}) << int(H::Nothing) << 0;
    QTest::newRow("line state (106)") << 44 << B({106, 0x60}) << int(H::LineState) << 0;
    QTest::newRow("modem state (107)") << 44 << B({107, 0xFF}) << int(H::LineState) << 0;
    QTest::newRow("a setting acknowledged (105)") << 44 << B({105, 0}) << int(H::Nothing) << 0;
    QTest::newRow("purge acknowledged (112)") << 44 << B({112, 3}) << int(H::Nothing) << 0;
    QTest::newRow("a client's command (5)") << 44 << B({5, 1}) << int(H::Unknown) << 0;
    QTest::newRow("past the server's commands (113)") << 44 << B({113}) << int(H::Unknown) << 0;
    QTest::newRow("empty") << 44 << QByteArray() << int(H::Nothing) << 0;
    QTest::newRow("another option") << 24 << B({101, 0, 0, 0x25, 0x80}) << int(H::Nothing) << 0;
}

void TestRfc2217Codec::serverAnswers()
{
    QFETCH(int, option);
    QFETCH(QByteArray, payload);
    QFETCH(int, heard);
    QFETCH(int, speed);
    Rfc2217Codec c;
    QCOMPARE(int(c.heard(uint8_t(option), payload)), heard);
    QCOMPARE(c.confirmedSpeed(), speed);
    QCOMPARE(c.confirmations(), speed ? 1 : 0);
}

void TestRfc2217Codec::speedRefused_data()
{
    QTest::addColumn<QList<int>>("asked");     // speeds asked, in order
    QTest::addColumn<QList<int>>("confirmed"); // the server's answers so far, in order
    QTest::addColumn<bool>("refused");

    QTest::newRow("confirmed as asked") << QList<int>{9600} << QList<int>{9600} << false;
    QTest::newRow("another speed") << QList<int>{115200} << QList<int>{9600} << true;
    QTest::newRow("no answer yet") << QList<int>{115200} << QList<int>{} << false;
    QTest::newRow("0 tells nothing") << QList<int>{115200} << QList<int>{0} << false;
    QTest::newRow("the answer to an earlier speed")
        << QList<int>{9600, 115200} << QList<int>{9600} << false;
    QTest::newRow("the answer to the last speed, another")
        << QList<int>{9600, 115200} << QList<int>{9600, 19200} << true;
}

void TestRfc2217Codec::speedRefused()
{
    QFETCH(QList<int>, asked);
    QFETCH(QList<int>, confirmed);
    QFETCH(bool, refused);
    Rfc2217Codec c;
    for (int baud : asked)
        c.askSpeed(baud);
    for (int baud : confirmed)
        c.heard(44, B({101, baud >> 24, (baud >> 16) & 0xFF, (baud >> 8) & 0xFF, baud & 0xFF}));
    QCOMPARE(c.speedRefused(asked.last()), refused);
}

QTEST_GUILESS_MAIN(TestRfc2217Codec)
#include "tst_rfc2217codec.moc"

/*
 * Tests the Modbus ASCII codec: how read and write request frames are built, how reply texts are
 * decoded, why a reply is refused and what fields a decode leaves behind, plus the hex digit
 * helper and the LRC scan. Each test is data-driven: a `_data` function lists rows of input and
 * expected output, and the test function runs the codec once per row. Reply texts come from
 * `replyText`, which computes its own LRC, so a row never depends on the codec to make its
 * checksum right. The decode tests fill the output with sentinel values first, so a row also shows
 * which fields the decode writes.
 */
#include "protocol/ModbusAscii.h"

#include <QList>
#include <QtTest>

#include <initializer_list>

using namespace lumo::protocol;

namespace {

// A reply text as a device would send it (without ":" and LF), built from raw bytes with an LRC
// summed here over the bytes, independently of the codec under test.
QByteArray replyText(std::initializer_list<int> bytes)
{
    QByteArray raw;
    int sum = 0;
    for (int b : bytes) {
        raw.append(static_cast<char>(b));
        sum += b;
    }
    // The LRC is the two's complement of the byte sum, modulo 256. For the bytes 01 03 02 0A BC
    // the sum is 204, and 256 - 204 = 52 = 0x34, which matches the text "0103020ABC34". The outer
    // `% 256` turns a sum that is a multiple of 256 into 0 rather than 256.
    raw.append(static_cast<char>((256 - sum % 256) % 256));
    // Upper-case hex digits, then CR. The leading ":" and the trailing LF are left for the caller
    // to add.
    return raw.toHex().toUpper() + '\r';
}

// Pads the expected values with zeros to eight entries, the number the decode tests compare.
QList<int> values(std::initializer_list<int> leading)
{
    QList<int> all(leading);
    all.resize(8, 0);
    return all;
}

} // namespace

class TestProtocol : public QObject {
    Q_OBJECT
private slots:
    void requestFrames_data();
    void requestFrames();
    void decodeReply_data();
    void decodeReply();
    void functionCodes_data();
    void functionCodes();
    void refusalReasons_data();
    void refusalReasons();
    void fieldsForTheReplyCheck_data();
    void fieldsForTheReplyCheck();
    void hexDigitValue_data();
    void hexDigitValue();
    void lrcScanStopsAtTheEndOfTheText();
};

void TestProtocol::requestFrames_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("countOrValue");
    QTest::addColumn<QByteArray>("frame");

    // Worked LRC: 01 + 03 + 01 + 35 + 00 + 01 sums to 59, and 256 - 59 = 197 = 0xC5. Device 255
    // adds 254 to that sum, which gives C7.
    QTest::newRow("read 0x0135 of device 1")
        << false << 1 << 0x0135 << 1 << QByteArray(":010301350001C5\r\n");
    QTest::newRow("read 0x0135 of device 255")
        << false << 255 << 0x0135 << 1 << QByteArray(":FF0301350001C7\r\n");
    QTest::newRow("write 2 to 0x0021 of device 255")
        << true << 255 << 0x0021 << 2 << QByteArray(":FF0600210002D8\r\n");
    // The poll slots' reads and the search probes.
    QTest::newRow("input reading")
        << false << 255 << 0x0000 << 1 << QByteArray(":FF0300000001FD\r\n");
    QTest::newRow("4 mA point") << false << 255 << 0x0134 << 1 << QByteArray(":FF0301340001C8\r\n");
    QTest::newRow("20 mA point") << false << 255 << 0x0133 << 1
                                 << QByteArray(":FF0301330001C9\r\n");
    QTest::newRow("decimal point")
        << false << 255 << 0x0021 << 1 << QByteArray(":FF0300210001DC\r\n");
    QTest::newRow("probe of device 1")
        << false << 1 << 0x0000 << 1 << QByteArray(":010300000001FB\r\n");
    // Only the count's low byte goes out; its high byte is always "00".
    QTest::newRow("count above 255")
        << false << 1 << 0x0135 << 0x0102 << QByteArray(":010301350002C4\r\n");
    // Letters in the address, register and value all come out upper case. The bytes FE 06 BE EF AB
    // CD sum to 1065, which is 41 mod 256, and 256 - 41 = 215 = D7.
    QTest::newRow("upper-case digits, write")
        << true << 0xFE << 0xBEEF << 0xABCD << QByteArray(":FE06BEEFABCDD7\r\n");
    QTest::newRow("upper-case digits, read")
        << false << 0xAB << 0xCDEF << 10 << QByteArray(":AB03CDEF000A8C\r\n");
}

void TestProtocol::requestFrames()
{
    QFETCH(bool, write);
    QFETCH(int, address);
    QFETCH(int, reg);
    QFETCH(int, countOrValue);
    QFETCH(QByteArray, frame);

    // The int columns are narrowed to the builders' parameter widths. A value over 0xFFFF would
    // lose its high bits here, before it reaches the codec.
    const auto a = static_cast<uint8_t>(address);
    const auto r = static_cast<uint16_t>(reg);
    const auto v = static_cast<uint16_t>(countOrValue);
    QCOMPARE(write ? BuildWriteRequest(a, r, v) : BuildReadRequest(a, r, v), frame);
}

void TestProtocol::decodeReply_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("address");
    QTest::addColumn<QList<int>>("values");

    // Eight zeros: what every refused row expects to find in the output, even though the output
    // was filled with sentinels first.
    const QList<int> none = values({});

    QTest::newRow("read reply") << QByteArray("0103020ABC34\r") << true << 1 << values({0x0ABC});
    QTest::newRow("write echo") << QByteArray("010600210002D6\r") << true << 1 << values({2});
    QTest::newRow("lower-case digits")
        << QByteArray("0103020abc34\r") << true << 1 << values({0x0ABC});
    // `toLower` covers the whole text, the LRC digits included, so decoding must accept lower-case
    // digits in the checksum too.
    QTest::newRow("lower-case LRC")
        << replyText({0xFF, 3, 2, 0xAB, 0xCD}).toLower() << true << 0xFF << values({0xABCD});
    QTest::newRow("address 0 passes") << replyText({0, 3, 2, 0, 1}) << true << 0 << values({1});
    QTest::newRow("five values") << replyText({1, 3, 10, 0, 1, 0, 2, 0, 3, 0, 4, 0xFF, 0xFF})
                                 << true << 1 << values({1, 2, 3, 4, 0xFFFF});
    QTest::newRow("byte count 0") << replyText({1, 3, 0}) << true << 1 << none;
    // Three data bytes make one full value; the odd 0x56 is dropped and not padded.
    QTest::newRow("odd byte count loses its last byte")
        << replyText({1, 3, 3, 0x12, 0x34, 0x56}) << true << 1 << values({0x1234});
    // In the echo layout the first value is taken from the bytes after the register (0x0130), so
    // here it is the quantity, 3.
    QTest::newRow("function 16 echo yields the quantity")
        << replyText({1, 16, 0x01, 0x30, 0x00, 0x03}) << true << 1 << values({3});
    // The byte count claims 8 bytes but only 4 follow. The decode keeps the two values present and
    // does not refuse the text.
    QTest::newRow("byte count beyond the text")
        << replyText({1, 3, 8, 0x11, 0x11, 0x22, 0x22}) << true << 1 << values({0x1111, 0x2222});
    QTest::newRow("byte count 255, one value")
        << replyText({1, 3, 0xFF, 0x12, 0x34}) << true << 1 << values({0x1234});
    // Only eight values fit the output; the values 9 and 10 are not kept.
    QTest::newRow("ten values, eight kept")
        << replyText({1, 3, 20, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9, 0, 10})
        << true << 1 << values({1, 2, 3, 4, 5, 6, 7, 8});

    QTest::newRow("empty") << QByteArray() << false << 0 << none;
    QTest::newRow("even length, no CR") << QByteArray("0103020ABC34") << false << 0 << none;
    // Decode is given the text without its LF. A trailing LF makes the length even, and that alone
    // refuses the text.
    QTest::newRow("even length, CR LF") << QByteArray("0103020ABC34\r\n") << false << 0 << none;
    QTest::newRow("bad LRC") << QByteArray("0103020ABC35\r") << false << 0 << none;
    QTest::newRow("no CR") << QByteArray("0103020ABC34X") << false << 0 << none;
    QTest::newRow("garbage digit") << QByteArray("0103020AXC34\r") << false << 0 << none;
    QTest::newRow("garbage in the LRC") << QByteArray("0103020ABC3G\r") << false << 0 << none;
    // Bytes above 0x7F in a digit position refuse the whole text.
    QTest::newRow("8-bit characters") << QByteArray("0103020\xC2\xB0"
                                                    "C34\r")
                                      << false << 0 << none;
    QTest::newRow("CR only") << QByteArray("\r") << false << 0 << none;
    // A lone pair with CR is refused even though 00 is the right LRC over zero bytes.
    QTest::newRow("LRC only") << QByteArray("00\r") << false << 0 << none;
    QTest::newRow("address only") << replyText({1}) << false << 0 << none;
    // Too few bytes for the layout its function code chooses: a read needs its byte count, and a
    // write echo needs a whole value.
    QTest::newRow("read reply without byte count") << replyText({1, 3}) << false << 0 << none;
    QTest::newRow("write echo without value") << replyText({1, 6, 0, 0x21}) << false << 0 << none;
    QTest::newRow("write echo, half a value")
        << replyText({1, 6, 0, 0x21, 0}) << false << 0 << none;
}

void TestProtocol::decodeReply()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, accepted);
    QFETCH(int, address);
    QFETCH(QList<int>, values);

    // Sentinels: if a field still held 0x55 or 0x5555 afterwards, the decode had not written it.
    DecodedReply out;
    out.address = 0x55;
    out.values.fill(0x5555);
    QCOMPARE(DecodeReply(text, out), accepted);
    QCOMPARE(int(out.address), address);
    for (int i = 0; i < 8; ++i)
        QCOMPARE(int(out.values[i]), values[i]);
}

void TestProtocol::functionCodes_data()
{
    QTest::addColumn<int>("function");
    QTest::addColumn<bool>("accepted");

    // Function codes 0 to 6, 15 and 16 are accepted. Every other code is refused, as are exception
    // codes with the 0x80 bit set.
    for (int f : {0, 1, 2, 3, 4, 5, 6, 15, 16})
        QTest::addRow("%d", f) << f << true;
    for (int f : {7, 8, 9, 10, 11, 12, 13, 14, 17, 0x7F})
        QTest::addRow("%d", f) << f << false;
    for (int f : {0x80, 0x83, 0x86, 0x90})
        QTest::addRow("exception 0x%x", f) << f << false;
}

// Every row carries a correct LRC: only the function code decides. The text is long enough for
// both layouts and gives a different first value in each.
void TestProtocol::functionCodes()
{
    QFETCH(int, function);
    QFETCH(bool, accepted);

    DecodedReply out;
    QCOMPARE(DecodeReply(replyText({7, function, 2, 0x12, 0x34, 0x56}), out), accepted);
    if (accepted) {
        QCOMPARE(int(out.address), 7);
        // Below 5 the read layout applies: byte count 02, then 0x1234. From 5 up the echo layout
        // applies: register 0x0212, then value 0x3456.
        QCOMPARE(int(out.values[0]), function < 5 ? 0x1234 : 0x3456);
    }
}

// Why a reply is refused, as the traffic window names it.
void TestProtocol::refusalReasons_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("reason");

    // Three refusal kinds: Length for texts of the wrong size, Lrc for a bad sum or bad digits,
    // and Function for codes outside the accepted set.
    const int ok = int(ReplyCheck::Ok), length = int(ReplyCheck::Length);
    const int lrc = int(ReplyCheck::Lrc), function = int(ReplyCheck::Function);
    QTest::newRow("read reply") << QByteArray("0103020ABC34\r") << ok;
    QTest::newRow("even length") << QByteArray("0103020ABC34\r\n") << length;
    QTest::newRow("empty") << QByteArray() << length;
    QTest::newRow("address only") << replyText({1}) << length;
    QTest::newRow("read reply without byte count") << replyText({1, 3}) << length;
    QTest::newRow("write echo, half a value") << replyText({1, 6, 0, 0x21, 0}) << length;
    QTest::newRow("bad LRC") << QByteArray("0103020ABC35\r") << lrc;
    // An odd-length text whose last character is not CR is refused at the LRC check, not the
    // length check. The same holds for a non-hex digit.
    QTest::newRow("no CR") << QByteArray("0103020ABC34X") << lrc;
    QTest::newRow("garbage digit") << QByteArray("0103020AXC34\r") << lrc;
    QTest::newRow("exception 02") << replyText({1, 0x83, 2}) << function;
    QTest::newRow("function 7") << replyText({1, 7, 2, 0, 1}) << function;
}

void TestProtocol::refusalReasons()
{
    QFETCH(QByteArray, text);
    QFETCH(int, reason);

    DecodedReply out;
    QCOMPARE(int(CheckReply(text, out)), reason);
    // DecodeReply accepts exactly the texts that CheckReply rates Ok.
    QCOMPARE(DecodeReply(text, out), reason == int(ReplyCheck::Ok));
}

// What one decode leaves for the check against the request and for the traffic window: the
// function code as received, an exception's code, a read's byte count, an echo's register and
// value, and how far the fields go. A frame refused for its function keeps its header.
void TestProtocol::fieldsForTheReplyCheck_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("check");
    QTest::addColumn<QList<int>>("fields"); // function, exception, byte count, reg, value, length

    const int ok = int(ReplyCheck::Ok), function = int(ReplyCheck::Function);
    QTest::newRow("read reply") << QByteArray("0103020ABC34\r") << ok
                                << QList<int>{3, 0, 2, 0, 0, 10};
    QTest::newRow("write echo") << QByteArray("010600210002D6\r") << ok
                                << QList<int>{6, 0, 0, 0x21, 2, 12};
    // The extra byte still counts toward how far the fields go, but it is not treated as an error.
    QTest::newRow("echo with a byte more") << replyText({1, 6, 0x01, 0x33, 0x05, 0xDC, 0}) << ok
                                           << QList<int>{6, 0, 0, 0x0133, 0x05DC, 14};
    // An exception reply keeps its function code 0x83 and its exception code 2, for the traffic
    // window to show.
    QTest::newRow("exception 02") << replyText({1, 0x83, 2}) << function
                                  << QList<int>{0x83, 2, 0, 0, 0, 6};
    QTest::newRow("function 7") << replyText({1, 7, 2, 0, 1}) << function
                                << QList<int>{7, 0, 0, 0, 0, 10};
    // "0\r" is a pair summing as 0xDD: the LRC is right, but the fields end at the CR.
    QTest::newRow("CR inside a pair")
        << QByteArray("01030\r1F\r") << ok << QList<int>{3, 0, 0xDD, 0, 0, 3};
}

void TestProtocol::fieldsForTheReplyCheck()
{
    QFETCH(QByteArray, text);
    QFETCH(int, check);
    QFETCH(QList<int>, fields);

    DecodedReply out;
    QCOMPARE(int(CheckReply(text, out)), check);
    QCOMPARE(int(out.address), 1);
    const QList<int> got{out.function, out.exceptionCode, out.byteCount,
                         out.reg,      out.value,         out.length};
    QCOMPARE(got, fields);
}

void TestProtocol::hexDigitValue_data()
{
    QTest::addColumn<char>("c");
    QTest::addColumn<int>("value");

    QTest::newRow("0") << '0' << 0;
    QTest::newRow("9") << '9' << 9;
    QTest::newRow("A") << 'A' << 10;
    QTest::newRow("F") << 'F' << 15;
    QTest::newRow("a") << 'a' << 10;
    QTest::newRow("f") << 'f' << 15;
    // Characters that are not hex digits are not rejected. They go through the same subtraction,
    // and these rows pin the results.
    QTest::newRow("Y upper-case branch") << 'Y' << 0x59 - 0x37;
    QTest::newRow("Z lower-case branch") << 'Z' << 0x5A - 0x57;
    QTest::newRow("space") << ' ' << 0x20 - 0x30;
    // A code of 0x80 or above is negative as a signed char and huge as unsigned.
    QTest::newRow("0x80") << char(0x80) << -128 - 0x57;
    QTest::newRow("0xFF") << char(0xFF) << -1 - 0x57;
}

void TestProtocol::hexDigitValue()
{
    QFETCH(char, c);
    QFETCH(int, value);
    QCOMPARE(HexDigitValue(c), value);
}

void TestProtocol::lrcScanStopsAtTheEndOfTheText()
{
    // The scan sums the pairs before the last pair ahead of CR: 01 + 03 + 02 + 0A + BC = 204,
    // which gives 0x34.
    QCOMPARE(ComputeLrc("0103020ABC34\r"), 0x34);
    // The received LRC digits are not read, so "LL" does not matter. FF 03 01 35 00 01 sums to
    // 313, which is 57 mod 256, giving 0xC7. The LF after the CR is ignored.
    QCOMPARE(ComputeLrc("FF0301350001LL\r\n"), 0xC7);
    // Without a CR, or when the CR falls inside a pair, or on empty text, the scan returns -1
    // instead of a sum.
    QCOMPARE(ComputeLrc("0103020ABC34"), -1);
    QCOMPARE(ComputeLrc("0\r"), -1); // CR not at a pair boundary
    QCOMPARE(ComputeLrc(""), -1);
    // CheckLrc holds only when the scan succeeds and its result equals the received LRC pair.
    QVERIFY(CheckLrc("0103020ABC34\r"));
    QVERIFY(!CheckLrc("0103020ABC34"));
}

QTEST_APPLESS_MAIN(TestProtocol)
#include "tst_protocol.moc"

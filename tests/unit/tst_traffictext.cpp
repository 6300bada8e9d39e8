// The lines of the traffic window: what each thing the core reports reads as.
#include "poll/PollState.h"
#include "protocol/ModbusAscii.h"
#include "record/TrafficText.h"
#include "support/Fixture.h"

#include <QtTest>

#include <functional>

using namespace lumo;
using namespace lumo::test;

using Call = std::function<void(Observer&)>;
// Registering Call with the meta-type system is what lets QTest::addColumn<Call> carry a lambda as
// a data column, so each row can hold the observer call to make.
Q_DECLARE_METATYPE(Call)

namespace {

// Device address 255 is the FF that opens every frame in the expected lines; a count of 1 gives
// the "×1" that the time-out line shows.
PollSlot ReadSlot(uint16_t reg)
{
    PollSlot s;
    s.DeviceAddress = 255;
    s.ReadRegister = reg;
    s.ReadCount = 1;
    return s;
}

// A write slot is a read slot of register 0x0000 with the write register and value added; the
// time-out and awaited-echo lines show only its write part.
PollSlot WriteSlot(uint16_t reg, uint16_t value)
{
    PollSlot s = ReadSlot(0x0000);
    s.WriteRegister = reg;
    s.WriteValue = value;
    return s;
}

Call Sent(const char* frame, bool written = true)
{
    // With written false the port refused the frame, and the line gains "— не записан: ошибка
    // порта" after the usual description.
    return [=](Observer& o) { o.frameSent(frame, written); };
}

// A frame as the reply handler reports it: the text with what the decoder read from it.
Call Received(QByteArray text, ReplyVerdict verdict)
{
    // CheckReply fills the decoded reply from the text so the line can show register values, while
    // the verdict is passed as given; the "LRC" row pairs a frame with a verdict that the decoder
    // alone would not pick.
    return [=](Observer& o) {
        protocol::DecodedReply reply;
        protocol::CheckReply(text, reply);
        o.frameReceived({text, reply, verdict, 1, false, false, 0});
    };
}

Call Port(PortEvent event, qint32 baud = 115200)
{
    // The port name is fixed, and 115200 is the default so that the "opened" row reads "115200
    // бод".
    return [=](Observer& o) { o.portEvent(event, QStringLiteral("/dev/ttyUSB0"), baud); };
}

} // namespace

// Each foo_data slot fills rows that QtTest feeds one at a time to the slot of the same name.
class TestTrafficText : public QObject {
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void negativeNumbersShownSigned_data();
    void negativeNumbersShownSigned();
    void nothingElseMakesALine();
};

void TestTrafficText::lines_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("line");

    const auto A = ReplyVerdict::Accepted;
    // Frames with their LRC summed by hand.
    QTest::newRow("read") << Sent(":FF0301350001C7\r\n")
                          << "→  :FF0301350001C7  чтение 0x0135 (ток выхода) ×1";
    // The count field 0002 in the frame becomes the "×2" at the end of the line.
    QTest::newRow("read of mode names, two registers")
        << Sent(":FF0302000002FA\r\n") << "→  :FF0302000002FA  чтение 0x0200 (имена режимов) ×2";
    QTest::newRow("read of an unnamed register")
        << Sent(":FF0300200001DD\r\n") << "→  :FF0300200001DD  чтение 0x0020 ×1";
    QTest::newRow("write") << Sent(":FF0600210002D8\r\n")
                           << "→  :FF0600210002D8  запись 0x0021 (позиция запятой) = 2";
    QTest::newRow("write of the 20 mA point")
        << Sent(":FF06013305DCE6\r\n") << "→  :FF06013305DCE6  запись 0x0133 (точка 20 мА) = 1500";
    // A refused frame is still shown with its text; only the suffix marks it as not sent.
    QTest::newRow("write the port refused")
        << Sent(":FF0300000001FD\r\n", false)
        << "→  :FF0300000001FD  чтение 0x0000 (на входе) ×1 — не записан: ошибка порта";
    // ReadReply(255, {32768}) encodes 32768 as 8000, so the frame is FF 03 02 8000 plus LRC 7C;
    // the line puts ':' in front and shows the value in decimal.
    QTest::newRow("reply") << Received(ReadReply(255, {32768}), A)
                           << "←  :FF030280007C  ответ: 32768";
    QTest::newRow("reply with two values") << Received(ReadReply(255, {0x342D, 0x3230}), A)
                                           << "←  :FF0304342D323037  ответ: 13357, 12848";
    QTest::newRow("echo") << Received(ReplyText(255, 6, {0x00, 0x21, 0x00, 0x02}), A)
                          << "←  :FF0600210002D8  эхо записи 0x0021 (позиция запятой) = 2";
    QTest::newRow("a reply nobody awaits")
        << Received(ReadReply(255, {7}), ReplyVerdict::NotAnswer)
        << "←  :FF03020007F5  отброшен: не ответ на запрос, запрос уже не ждёт ответа";
    QTest::newRow("address 0")
        << Received(ReadReply(0, {1}), ReplyVerdict::Address0)
        << "←  :0003020001FA  отброшен: адрес 0, ожидание ответа продолжается";
    // The text has no leading colon and ends in '\r'; the line adds ':' and drops the terminator,
    // as it does for every received frame.
    QTest::newRow("LRC") << Received("FF0302800000\r", ReplyVerdict::Lrc)
                         << "←  :FF0302800000  отброшен: LRC";
    QTest::newRow("length") << Received("FF030280007C", ReplyVerdict::Length)
                            << "←  :FF030280007C  отброшен: длина";
    // For an exception reply the line shows the function byte 0x83 and the code from the first
    // data byte, 02.
    QTest::newRow("exception") << Received(ReplyText(255, 0x83, {0x02}), ReplyVerdict::Function)
                               << "←  :FF83027C  отброшен: функция 0x83 (исключение 02)";
    QTest::newRow("function 7") << Received(ReplyText(255, 7, {0x00}), ReplyVerdict::Function)
                                << "←  :FF0700FA  отброшен: функция 0x07";
    // The literal is split after "\x01" so the compiler does not read "\x01A" as one hex escape;
    // the explicit length 4 keeps all four bytes, and non-printable ones show as \xNN.
    QTest::newRow("garbage bytes shown escaped") << Received(QByteArray("\x01"
                                                                        "A\xFF\r",
                                                                        4),
                                                             ReplyVerdict::Length)
                                                 << "←  :\\x01A\\xFF  отброшен: длина";
    QTest::newRow("slot time-out")
        << Call([](Observer& o) { o.slotTimedOut(1, ReadSlot(0x0135), false); })
        << "·  тайм-аут: слот 1, чтение 0x0135 (ток выхода) ×1";
    // The last argument true marks the pending write as dropped, which adds "отменена"; the read
    // row passes false and gets no such word.
    QTest::newRow("slot time-out drops the write")
        << Call([](Observer& o) { o.slotTimedOut(0, WriteSlot(0x0133, 1500), true); })
        << "·  тайм-аут: слот 0, запись 0x0133 (точка 20 мА) = 1500 отменена";
    QTest::newRow("write still awaiting its echo")
        << Call([](Observer& o) { o.slotTurn(0, SlotRequest::WriteAwaited, WriteSlot(0x0130, 2)); })
        << "·  слот 0: запись 0x0130 (режим входа) = 2 ещё ждёт эха, запрос не послан";
    // true is a poll's own time-out; false means an exchange cut the wait short, and each reads
    // differently.
    QTest::newRow("exchange time-out")
        << Call([](Observer& o) { o.exchangeTimedOut(true); }) << "·  тайм-аут обмена: нет ответа";
    QTest::newRow("poll wait cut by an exchange")
        << Call([](Observer& o) { o.exchangeTimedOut(false); })
        << "·  ожидание ответа на опрос прервано обменом";
    QTest::newRow("port opened") << Port(PortEvent::Opened)
                                 << "·  порт /dev/ttyUSB0 открыт, 115200 бод";
    QTest::newRow("port closed") << Port(PortEvent::Closed) << "·  порт /dev/ttyUSB0 закрыт";
    QTest::newRow("port lost") << Port(PortEvent::Lost)
                               << "·  связь с портом /dev/ttyUSB0 потеряна, порт закрыт";
    QTest::newRow("baud changed") << Port(PortEvent::BaudChanged, 9600)
                                  << "·  скорость порта /dev/ttyUSB0: 9600 бод";
    QTest::newRow("speed not settable on raw TCP")
        << Call([](Observer& o) {
               o.portEvent(PortEvent::BaudNotSet, QStringLiteral("socket://[::1]:3001"), 9600);
           })
        << "·  порт socket://[::1]:3001: скорость не задаётся (TCP без RFC 2217), действует "
           "скорость сервера";
    // A raw network port has no speed of the program's: no number where it would be untrue.
    QTest::newRow("raw network port opened") << Call([](Observer& o) {
        o.portEvent(PortEvent::Opened, QStringLiteral("socket://cab:3001"), 9600);
    }) << "·  порт socket://cab:3001 открыт";
    QTest::newRow("raw network port: speed asked") << Call([](Observer& o) {
        o.portEvent(PortEvent::BaudChanged, QStringLiteral("Socket://cab:3001"), 9600);
    }) << "·  порт Socket://cab:3001: скорость 9600 бод не задаётся, действует скорость сервера";
    QTest::newRow("speed not confirmed over RFC 2217") << Call([](Observer& o) {
        o.portEvent(PortEvent::BaudUnconfirmed, QStringLiteral("rfc2217://cab:2217"), 9600);
    }) << "·  порт rfc2217://cab:2217: сервер не подтвердил скорость 9600 бод";
}

void TestTrafficText::lines()
{
    QFETCH(Call, call);
    QFETCH(QString, line);

    QList<TrafficEvent> events;
    TrafficTap tap([&](TrafficEvent&& e) { events << std::move(e); });
    // Taking the clock before and after the call bounds the event's timestamp without relying on
    // exact time.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    call(tap);
    QCOMPARE(events.size(), 1);
    TrafficEvent e = events.first();
    QVERIFY(e.msecsSinceEpoch >= before &&
            e.msecsSinceEpoch <= QDateTime::currentMSecsSinceEpoch());

    // The time of day in local time, with milliseconds.
    e.msecsSinceEpoch = QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7, 89)).toMSecsSinceEpoch();
    QCOMPARE(TrafficLine(e), "05:06:07.089  " + line);
}

void TestTrafficText::negativeNumbersShownSigned_data()
{
    QTest::addColumn<QList<Call>>("calls");
    QTest::addColumn<QString>("meaning");

    const auto A = ReplyVerdict::Accepted;
    // -12.0 as the 4 mA point, 65416 on the line; frames with their LRC summed by hand.
    const Call read4mA = Sent(":FF0301340001C8\r\n");
    // FF88 is 65416; read as a signed 16-bit number it is 65416 − 65536 = −120, shown after the
    // raw value.
    QTest::newRow("write of the 4 mA point")
        << QList<Call>{Sent(":FF060134FF883F\r\n")} << "запись 0x0134 (точка 4 мА) = 65416 (-120)";
    QTest::newRow("its echo") << QList<Call>{Received(ReplyText(255, 6, {0x01, 0x34, 0xFF, 0x88}),
                                                      A)}
                              << "эхо записи 0x0134 (точка 4 мА) = 65416 (-120)";
    // Whether a reply's value is signed follows from the read sent before it: after a read of
    // 0x0134 the same 65416 also gains "(-120)".
    QTest::newRow("the reply to its read")
        << QList<Call>{read4mA, Received(ReadReply(255, {65416}), A)} << "ответ: 65416 (-120)";
    QTest::newRow("a negative reading")
        << QList<Call>{Sent(":FF0300000001FD\r\n"), Received(ReadReply(255, {65535}), A)}
        << "ответ: 65535 (-1)";
    // Register 0x0135 is shown unsigned, so 65416 keeps no signed form.
    QTest::newRow("the output code is not signed")
        << QList<Call>{Sent(":FF0301350001C7\r\n"), Received(ReadReply(255, {65416}), A)}
        << "ответ: 65416";
    QTest::newRow("a positive point as it is")
        << QList<Call>{read4mA, Received(ReadReply(255, {40}), A)} << "ответ: 40";
    // A write sent between the read and the reply breaks the link, so the reply is shown unsigned.
    QTest::newRow("a reply after a write answers no read")
        << QList<Call>{read4mA, Sent(":FF060134FF883F\r\n"), Received(ReadReply(255, {65416}), A)}
        << "ответ: 65416";
}

// A signed register's number below zero reads as the device sends it and as the number it is.
void TestTrafficText::negativeNumbersShownSigned()
{
    QFETCH(QList<Call>, calls);
    QFETCH(QString, meaning);

    QList<TrafficEvent> events;
    TrafficTap tap([&](TrafficEvent&& e) { events << std::move(e); });
    // Calls run in order through one tap, so earlier frames can shape how the last event reads.
    for (const Call& call : calls)
        call(tap);
    // Only the last event's meaning is compared; it has no time or arrow prefix.
    QCOMPARE(TrafficMeaning(events.last()), meaning);
}

// Only what a line is made of comes through: a slot's ordinary turn and an answered slot have
// their frames already, and the input modes are no traffic.
void TestTrafficText::nothingElseMakesALine()
{
    int events = 0;
    TrafficTap tap([&](TrafficEvent&&) { ++events; });
    // Ordinary read and write turns make no line; only WriteAwaited, as in the data rows, does.
    tap.slotTurn(1, SlotRequest::Read, ReadSlot(0x0135));
    tap.slotTurn(0, SlotRequest::Write, WriteSlot(0x0133, 1500));
    tap.slotAnswered(1, ReadSlot(0x0135), false);
    tap.inputModesRead({"4-20"}, 0);
    QCOMPARE(events, 0);
}

// The tests build no widgets, so a GUI-less application is enough.
QTEST_GUILESS_MAIN(TestTrafficText)
#include "tst_traffictext.moc"

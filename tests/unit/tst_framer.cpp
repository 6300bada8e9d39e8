/*
 * Checks the packet framer on scripted byte streams. A packet starts at a colon and runs up to the
 * stop string. Every packet is handed to the callback without its colon or its stop string, and
 * the carriage return is kept as data. The tests go through chunk boundaries, stray bytes, the
 * size limit, and changes of stop string. They also cover the default stop string and a handler
 * that feeds the framer again from inside its own delivery.
 */
#include "transport/ComDataPacket.h"

#include <QList>
#include <QtTest>

using lumo::ComDataPacket;

namespace {

// A framed packet is the bytes between the colon and the LF. Here that is ":0103020ABC34\r\n" →
// "0103020ABC34\r", and the same holds for Echo.
const QByteArray Reply(":0103020ABC34\r\n");
const QByteArray ReplyPacket("0103020ABC34\r");
const QByteArray Echo(":010600210002D6\r\n");
const QByteArray EchoPacket("010600210002D6\r");

// A framer in its operating state (LF stop string) that records every packet it delivers.
struct Framer {
    ComDataPacket packet;
    QList<QByteArray> delivered;

    Framer()
    {
        // The framer's default stop string is a literal backslash and r, which never ends a frame,
        // so packets come out only after this call.
        packet.setStopString("\n");
        packet.setOnPacket([this](const QByteArray& p) { delivered.append(p); });
    }

    void feedInChunksOf(const QByteArray& stream, int size)
    {
        // The last chunk may be shorter. For example, 15 bytes fed in halves of 8 go in as 8 and
        // then 7.
        for (int i = 0; i < stream.size(); i += size)
            packet.feed(stream.mid(i, size));
    }
};

} // namespace

class TestFramer : public QObject {
    Q_OBJECT
private slots:
    void streamsInEveryChunkSize_data();
    void streamsInEveryChunkSize();
    void replyInThreeChunksIsDeliveredOnItsLf();
    void bytesWithoutStartPileUpToTheLimit();
    void limitIsCheckedAfterTheChunkIsFramed();
    void unfinishedPacketBeyondTheLimitIsLost();
    void settingTheSameStopStringKeepsAHalfPacket();
    void changingTheStopStringDropsAHalfPacket();
    void designStopStringNeverMatchesAFrame();
    void packetHandlerMayFeedTheNextChunk_data();
    void packetHandlerMayFeedTheNextChunk();
};

void TestFramer::streamsInEveryChunkSize_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<QByteArray>>("packets");
    QTest::addColumn<QByteArray>("rest");

    struct Case {
        const char* name;
        QByteArray stream;
        QList<QByteArray> packets;
        QByteArray rest;
    };
    // In "garbage in front" the junk, including its own CR LF, is dropped once the colon comes. A
    // colon inside a packet is plain data. An LF right after the colon gives an empty packet.
    const QList<Case> cases = {
        {"one reply", Reply, {ReplyPacket}, {}},
        {"garbage in front", QByteArray("\x00\xFFxy\r\n", 6) + Reply, {ReplyPacket}, {}},
        {"two stray bytes", "AB:0103020ABC34\r\n", {"0103020ABC34\r"}, {}},
        {"bad frame then good frame",
         ":0103020ABC35\r\n" + Reply,
         {"0103020ABC35\r", ReplyPacket},
         {}},
        {"two frames back to back", Reply + Echo, {ReplyPacket, EchoPacket}, {}},
        {"partial second frame", Reply + ":0106", {ReplyPacket}, ":0106"},
        {"colon inside a packet", ":AB:CD\r\n", {"AB:CD\r"}, {}},
        {"LF without CR", ":0103020ABC34\n", {"0103020ABC34"}, {}},
        {"LF right after the colon", ":\n", {""}, {}},
    };
    // All three rows carry the same data. Only the tag suffix chooses the chunk size in the test.
    for (const Case& c : cases) {
        QTest::addRow("%s, whole", c.name) << c.stream << c.packets << c.rest;
        QTest::addRow("%s, halves", c.name) << c.stream << c.packets << c.rest;
        QTest::addRow("%s, byte by byte", c.name) << c.stream << c.packets << c.rest;
    }
}

void TestFramer::streamsInEveryChunkSize()
{
    QFETCH(QByteArray, stream);
    QFETCH(QList<QByteArray>, packets);
    QFETCH(QByteArray, rest);

    const QByteArray tag(QTest::currentDataTag());
    // "halves" rounds up: a 15-byte stream goes in chunks of 8, so the split can fall inside a
    // frame.
    const int size = tag.endsWith("whole")    ? int(stream.size())
                     : tag.endsWith("halves") ? int(stream.size() + 1) / 2
                                              : 1;
    Framer f;
    f.feedInChunksOf(stream, size);
    QCOMPARE(f.delivered, packets);
    QCOMPARE(f.packet.buffer(), rest);
    // inPacket is true exactly when an unfinished packet (one that begins with a colon) is left in
    // the buffer.
    QCOMPARE(f.packet.inPacket(), !rest.isEmpty());
}

void TestFramer::replyInThreeChunksIsDeliveredOnItsLf()
{
    Framer f;
    f.packet.feed(":0103");
    f.packet.feed("020ABC34\r");
    QVERIFY(f.delivered.isEmpty());
    QVERIFY(f.packet.inPacket());
    f.packet.feed("\n");
    QCOMPARE(f.delivered, QList<QByteArray>{ReplyPacket});
    QVERIFY(f.packet.buffer().isEmpty());
}

void TestFramer::bytesWithoutStartPileUpToTheLimit()
{
    Framer f;
    // With no colon, 99 bytes stay buffered. The 100th byte reaches the limit, and the whole
    // buffer is purged.
    f.packet.feed(QByteArray(99, 'x'));
    QCOMPARE(f.packet.buffer().size(), 99);
    QVERIFY(!f.packet.inPacket());
    f.packet.feed("y");
    QVERIFY(f.packet.buffer().isEmpty());

    // After the purge the framer works as before.
    f.packet.feed(Reply);
    QCOMPARE(f.delivered, QList<QByteArray>{ReplyPacket});
}

void TestFramer::limitIsCheckedAfterTheChunkIsFramed()
{
    Framer f;
    // The 120 stray bytes would be over the limit on their own. Framing the chunk first drops them
    // at the colon, so the reply is delivered and only ":01" is left.
    f.packet.feed(QByteArray(120, 'x') + Reply + ":01");
    QCOMPARE(f.delivered, QList<QByteArray>{ReplyPacket});
    QCOMPARE(f.packet.buffer(), QByteArray(":01"));
    QVERIFY(f.packet.inPacket());
}

void TestFramer::unfinishedPacketBeyondTheLimitIsLost()
{
    Framer f;
    // The colon is kept in the buffer, so this makes 99 bytes and the next byte makes 100.
    f.packet.feed(":" + QByteArray(98, '0'));
    QCOMPARE(f.packet.buffer().size(), 99);
    f.packet.feed("0");
    QVERIFY(f.packet.buffer().isEmpty());
    QVERIFY(!f.packet.inPacket());
    // After the purge the framer no longer takes itself to be inside a packet. The tail without a
    // colon therefore never forms a packet.
    f.packet.feed("34\r\n");
    QVERIFY(f.delivered.isEmpty());
}

void TestFramer::settingTheSameStopStringKeepsAHalfPacket()
{
    Framer f;
    f.packet.feed(":0103020A");
    // Setting a stop string equal to the current one keeps the half packet, even when it is set
    // twice.
    f.packet.setStopString("\n");
    f.packet.setStopString("\n");
    f.packet.feed("BC34\r\n");
    QCOMPARE(f.delivered, QList<QByteArray>{ReplyPacket});
}

void TestFramer::changingTheStopStringDropsAHalfPacket()
{
    Framer f;
    f.packet.feed(":0103020A");
    // A different stop string clears the buffer. Switching back does not bring back the half
    // packet, so the tail is never delivered.
    f.packet.setStopString("\r");
    QVERIFY(f.packet.buffer().isEmpty());
    QVERIFY(!f.packet.inPacket());
    f.packet.setStopString("\n");
    f.packet.feed("BC34\r\n");
    QVERIFY(f.delivered.isEmpty());
}

void TestFramer::designStopStringNeverMatchesAFrame()
{
    ComDataPacket packet;
    int calls = 0;
    packet.setOnPacket([&calls](const QByteArray&) { ++calls; });
    // With the default stop string the whole reply stays buffered, colon included, and nothing is
    // delivered.
    QCOMPARE(packet.stopString(), QByteArray("\\r"));
    packet.feed(Reply);
    QCOMPARE(calls, 0);
    QCOMPARE(packet.buffer(), Reply);
}

void TestFramer::packetHandlerMayFeedTheNextChunk_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("nested");
    QTest::addColumn<QList<QByteArray>>("packets");

    QTest::newRow("next frame whole")
        << Reply << Echo << QList<QByteArray>{ReplyPacket, EchoPacket};
    QTest::newRow("rest of a started frame")
        << Reply + Echo.left(5) << Echo.mid(5) << QList<QByteArray>{ReplyPacket, EchoPacket};
    // The nested chunk arrives while Echo is still waiting in the buffer. Delivery order has to
    // stay stream order: Reply, Echo, then AB.
    QTest::newRow("behind a second frame already buffered")
        << Reply + Echo << QByteArray(":AB\r\n")
        << QList<QByteArray>{ReplyPacket, EchoPacket, "AB\r"};
}

// A packet handler that processes pending events may get the next chunk framed inside it.
void TestFramer::packetHandlerMayFeedTheNextChunk()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, nested);
    QFETCH(QList<QByteArray>, packets);

    ComDataPacket packet;
    packet.setStopString("\n");
    QList<QByteArray> delivered;
    bool fed = false;
    // The flag makes the handler feed the nested chunk only on the first delivery. Without it
    // every packet would feed the chunk again without end.
    packet.setOnPacket([&](const QByteArray& p) {
        delivered.append(p);
        if (!fed) {
            fed = true;
            packet.feed(nested);
        }
    });
    packet.feed(first);
    QCOMPARE(delivered, packets);
    // Once the re-entrant feed returns, nothing may remain buffered or half-framed.
    QVERIFY(packet.buffer().isEmpty());
    QVERIFY(!packet.inPacket());
}

QTEST_APPLESS_MAIN(TestFramer)
#include "tst_framer.moc"

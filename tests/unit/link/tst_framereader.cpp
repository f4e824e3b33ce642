#include "link/FrameReader.h"

#include <QTest>
#include <algorithm>
#include <span>

using peerlink::framed;
using peerlink::FrameReader;

namespace {

QByteArray header(quint32 length) {
    QByteArray bytes;
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(static_cast<char>((length >> shift) & 0xFF));
    return bytes;
}

} // namespace

class TestFrameReader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void framesAreTheLengthThenTheBytes() {
        QCOMPARE(framed("hello"), QByteArray("\0\0\0\5hello", 9));
        QCOMPARE(framed(QByteArray(300, 'x')).first(4), QByteArray("\0\0\1\x2C", 4));
    }

    void readsTextsWhateverTheChunks_data() {
        QTest::addColumn<QByteArray>("stream");
        // The sizes the stream arrives in, used in turn; 0 for all at once.
        QTest::addColumn<int>("chunk");
        QTest::addColumn<QList<QByteArray>>("texts");
        QTest::addColumn<bool>("refused");

        const QByteArray hello = framed("hello");
        const QByteArray large(3 * 65536 + 7, 'L');
        QTest::newRow("one text at once") << hello << 0 << QList<QByteArray>{"hello"} << false;
        QTest::newRow("one text a byte at a time")
            << hello << 1 << QList<QByteArray>{"hello"} << false;
        QTest::newRow("two texts in one read: two, never joined")
            << hello + framed("hello") << 0 << QList<QByteArray>{"hello", "hello"} << false;
        QTest::newRow("two texts across reads of three")
            << framed("one") + framed("two") << 3 << QList<QByteArray>{"one", "two"} << false;
        QTest::newRow("a large text in reads of 1000")
            << framed(large) << 1000 << QList<QByteArray>{large} << false;
        QTest::newRow("bytes of every value kept")
            << framed(QByteArray("\0\r\n\xFF\x80", 5)) << 2
            << QList<QByteArray>{QByteArray("\0\r\n\xFF\x80", 5)} << false;
        QTest::newRow("an empty frame carries nothing")
            << framed("") + hello + framed("") << 1 << QList<QByteArray>{"hello"} << false;
        QTest::newRow("a claim past the cap is refused")
            << header(FrameReader::maximumText + 1) + QByteArray(100, 'x') << 0
            << QList<QByteArray>{} << true;
        QTest::newRow("the largest claim is refused")
            << header(0xFFFFFFFF) << 1 << QList<QByteArray>{} << true;
        QTest::newRow("texts before a refused claim stay")
            << hello + header(0x80000000) + framed("after") << 0 << QList<QByteArray>{"hello"}
            << true;
        QTest::newRow("a frame cut short is no text")
            << hello + framed("world").chopped(1) << 0 << QList<QByteArray>{"hello"} << false;
    }
    void readsTextsWhateverTheChunks() {
        QFETCH(QByteArray, stream);
        QFETCH(int, chunk);
        QFETCH(QList<QByteArray>, texts);
        QFETCH(bool, refused);
        // Once as arrive() takes it, once read straight into the room of the text under way
        // wherever there is one, as the link's peers read, a read filling half of it.
        for (const bool direct : {false, true}) {
            FrameReader reader;
            QList<QByteArray> read;
            bool taken = true;
            for (qsizetype at = 0; at < stream.size() && taken;) {
                const qsizetype size =
                    std::min<qsizetype>(chunk == 0 ? stream.size() : chunk, stream.size() - at);
                const QByteArrayView piece = QByteArrayView(stream).sliced(at).first(size);
                if (const auto room = direct ? reader.bodyRoom(size) : std::span<char>();
                    !room.empty()) {
                    const qsizetype filled = (qsizetype(room.size()) + 1) / 2;
                    std::copy_n(piece.begin(), filled, room.begin());
                    reader.bodyArrived(filled);
                    at += filled;
                } else {
                    taken = reader.arrive(piece);
                    at += size;
                }
                while (reader.hasText())
                    read.append(reader.takeText());
            }
            QCOMPARE(read, texts);
            QCOMPARE(!taken, refused);
            QCOMPARE(reader.isRefused(), refused);
            if (refused) {
                // Nothing of the refused frame is kept, nor anything after it.
                QCOMPARE(reader.heldBytes(), 0);
                QVERIFY(!reader.arrive("more"));
                QCOMPARE(reader.heldBytes(), 0);
                QVERIFY(reader.bodyRoom(100).empty());
            }
        }
    }

    // The last byte decides: until it is in, nothing is a text, and what came is held.
    void aTextIsHandedOnWithItsLastByte() {
        const QByteArray text(100000, 'a');
        const QByteArray frame = framed(text);
        FrameReader reader;
        QVERIFY(!reader.isInsideFrame());
        QVERIFY(reader.arrive(QByteArrayView(frame).first(2)));
        QVERIFY(reader.isInsideFrame());
        QVERIFY(reader.arrive(QByteArrayView(frame).sliced(2).chopped(1)));
        QVERIFY(!reader.hasText());
        QVERIFY(reader.isInsideFrame());
        QCOMPARE(reader.heldBytes(), text.size() - 1);
        QVERIFY(reader.arrive(QByteArrayView(frame).last(1)));
        QVERIFY(!reader.isInsideFrame());
        QCOMPARE(reader.heldBytes(), text.size());
        QCOMPARE(reader.takeText(), text);
        QCOMPARE(reader.heldBytes(), 0);
        QVERIFY(reader.takeText().isEmpty());
    }

    void aTextAtTheCapIsTaken() {
        const QByteArray text(FrameReader::maximumText, 'c');
        FrameReader reader;
        QVERIFY(reader.arrive(framed(text)));
        QCOMPARE(reader.takeText().size(), FrameReader::maximumText);
    }
};

QTEST_GUILESS_MAIN(TestFrameReader)
#include "tst_framereader.moc"

#include "transfer/ByteGatherer.h"

#include <QTest>

using namespace transfer;
using namespace std::chrono;

namespace {

const ByteGatherer::Clock::time_point start{seconds(1000)};

ByteGatherer::Clock::time_point at(qint64 micros) {
    return start + microseconds(micros);
}

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;

// One write of a sender: its time (µs) and its size.
struct Piece {
    qint64 time;
    qint64 bytes;
};

// Piece i is made of letter i, so that what was joined or cut shows in the texts.
QByteArray bytesOf(const QList<Piece>& pieces, qsizetype from, qsizetype to) {
    QByteArray bytes;
    for (qsizetype i = from; i < to; ++i)
        bytes += QByteArray(pieces[i].bytes, static_cast<char>('a' + i % 26));
    return bytes;
}

// The pieces arrive on a connection with the given round trip, and the gatherer is taken from
// the moment its quiet ends, as the peer connection's timer does; the peer stays connected.
// Gives the texts as the receiving program ends up with them: a text that extends the one
// before replaces it.
struct Outcome {
    QList<QByteArray> texts;
    int takes = 0;
    // When the first text was taken, µs after its first bytes.
    qint64 firstTakenAfter = -1;
};
// Each piece arrives with the given bytes.
Outcome gather(const QList<Piece>& pieces, const QList<QByteArray>& contents, qint64 roundTrip) {
    ByteGatherer gatherer;
    gatherer.setRoundTrip(microseconds(roundTrip));
    Outcome outcome;
    const auto takeAt = [&](ByteGatherer::Clock::time_point when) {
        const ByteGatherer::Text text = gatherer.take();
        ++outcome.takes;
        // A repeat of the text taken before: that text stands.
        if (text.bytes.isEmpty())
            return;
        if (outcome.firstTakenAfter < 0)
            outcome.firstTakenAfter =
                duration_cast<microseconds>(when - at(pieces[0].time)).count();
        if (text.extendsPrevious && !outcome.texts.isEmpty()) {
            QVERIFY(text.bytes.startsWith(outcome.texts.last()));
            outcome.texts.last() = text.bytes;
        } else {
            QVERIFY(!text.extendsPrevious);
            outcome.texts.append(text.bytes);
        }
    };
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const auto now = at(pieces[i].time);
        if (gatherer.isQuiet(now))
            takeAt(gatherer.deadline());
        gatherer.endContinuation(now);
        if (!gatherer.arrive(contents[i], now))
            return {};
    }
    if (gatherer.hasText())
        takeAt(gatherer.deadline());
    return outcome;
}
Outcome gather(const QList<Piece>& pieces, qint64 roundTrip) {
    QList<QByteArray> contents;
    for (qsizetype i = 0; i < pieces.size(); ++i)
        contents.append(bytesOf(pieces, i, i + 1));
    return gather(pieces, contents, roundTrip);
}

// `count` pieces of `bytes`, `gap` µs apart.
QList<Piece> evenly(int count, qint64 bytes, qint64 gap) {
    QList<Piece> pieces;
    for (int i = 0; i < count; ++i)
        pieces.append({i * gap, bytes});
    return pieces;
}

QList<qint64> timesOf(const QList<Piece>& pieces) {
    QList<qint64> times;
    for (const Piece& piece : pieces)
        times.append(piece.time);
    return times;
}

} // namespace

Q_DECLARE_METATYPE(QList<Piece>)

class TestByteGatherer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Bytes arrive at the times given (µs) on a connection with the round trip given: the
    // text ends exactly `quiet` after its last bytes.
    void quietIsLearnedFromTheConnection_data() {
        constexpr qint64 minimum = ByteGatherer::minimumQuiet.count();
        constexpr qint64 maximum = ByteGatherer::maximumQuiet.count();
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<qint64>("roundTrip");
        QTest::addColumn<qint64>("quiet");
        QTest::newRow("one arrival, round trip unknown") << QList<qint64>{0} << 0ll << minimum;
        QTest::newRow("a round trip below the minimum's share")
            << QList<qint64>{0} << 10ll << minimum;
        QTest::newRow("loopback's round trip") << QList<qint64>{0} << 20ll << 160ll;
        QTest::newRow("a LAN's round trip") << QList<qint64>{0} << 300ll << 2400ll;
        QTest::newRow("a slow link's round trip, from the first bytes on")
            << QList<qint64>{0} << 40000ll << 320000ll;
        QTest::newRow("an absurd round trip is bounded")
            << QList<qint64>{0} << 3600000000ll << maximum;
        QTest::newRow("a pause seen in the text") << QList<qint64>{0, 500} << 0ll << 2000ll;
        QTest::newRow("the longest pause counts, not the last")
            << QList<qint64>{0, 30000, 30100} << 0ll << 120000ll;
        QTest::newRow("pauses shorter than the round trip's share")
            << QList<qint64>{0, 1000, 2000} << 1000ll << 8000ll;
        QTest::newRow("a pause longer than the round trip's share")
            << QList<qint64>{0, 5000} << 1000ll << 20000ll;
        QTest::newRow("an absurd pause is bounded") << QList<qint64>{0, 50000000} << 0ll << maximum;
        QTest::newRow("bytes read at one instant are no pause")
            << QList<qint64>{0, 0, 0} << 0ll << minimum;
    }
    void quietIsLearnedFromTheConnection() {
        QFETCH(QList<qint64>, times);
        QFETCH(qint64, roundTrip);
        QFETCH(qint64, quiet);
        ByteGatherer gatherer;
        gatherer.setRoundTrip(microseconds(roundTrip));
        for (qint64 time : times)
            QVERIFY(gatherer.arrive("x", at(time)));
        QCOMPARE(gatherer.quiet(), microseconds(quiet));
        QVERIFY(!gatherer.isQuiet(at(times.last() + quiet - 1)));
        QVERIFY(gatherer.isQuiet(at(times.last() + quiet)));
    }

    // Pieces of `pieceBytes` arrive at the times given (µs) on loopback: a large text waits
    // for no longer than a small one (a pause of its sender's is bridged by the continuation
    // instead, see textsWrittenInPiecesArriveWhole), whole at the cap too.
    void aLargeTextWaitsNoLongerThanASmallOne_data() {
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<qint64>("pieceBytes");
        QTest::addColumn<qint64>("quiet");
        QTest::newRow("1 KiB ends after eight round trips") << QList<qint64>{0} << KiB << 240ll;
        QTest::newRow("1 MiB read at once, as soon") << QList<qint64>{0} << MiB << 240ll;
        QTest::newRow("the cap itself, read at one instant")
            << QList<qint64>{0, 0, 0, 0} << 16 * MiB << 240ll;
    }
    void aLargeTextWaitsNoLongerThanASmallOne() {
        QFETCH(QList<qint64>, times);
        QFETCH(qint64, pieceBytes);
        QFETCH(qint64, quiet);
        const QByteArray piece(pieceBytes, 'x');
        ByteGatherer gatherer;
        gatherer.setRoundTrip(microseconds(30));
        microseconds previous{0};
        for (qint64 time : times) {
            QVERIFY(!gatherer.isQuiet(at(time)));
            QVERIFY(gatherer.arrive(piece, at(time)));
            QCOMPARE_GE(gatherer.quiet(), previous);
            previous = gatherer.quiet();
        }
        QCOMPARE(gatherer.size(), times.size() * pieceBytes);
        QCOMPARE(gatherer.quiet(), microseconds(quiet));
        QVERIFY(!gatherer.isQuiet(at(times.last() + quiet - 1)));
        QVERIFY(gatherer.isQuiet(at(times.last() + quiet)));
    }

    // What was learned from one text's pauses ends with it; the round trip stays the
    // connection's.
    void pausesAreLearnedAnewForEachText() {
        ByteGatherer gatherer;
        gatherer.setRoundTrip(microseconds(500));
        QVERIFY(gatherer.arrive("a", at(0)));
        QVERIFY(gatherer.arrive("b", at(10000)));
        QCOMPARE(gatherer.quiet(), microseconds(40000));
        QCOMPARE(gatherer.take().bytes, QByteArray("ab"));
        // After the continuation: a new text.
        QVERIFY(gatherer.arrive("c", at(200000)));
        QCOMPARE(gatherer.quiet(), microseconds(4000));
        // The time since the last text is no pause within this one.
        QVERIFY(gatherer.isQuiet(at(204000)));
        gatherer.clear();
        QVERIFY(gatherer.arrive("d", at(210000)));
        QVERIFY(gatherer.arrive("e", at(230000)));
        gatherer.clear();
        QVERIFY(gatherer.arrive("f", at(240000)));
        QCOMPARE(gatherer.quiet(), microseconds(4000));
    }

    // A pause that a continuation bridged is one of that text's too: the next text, after the
    // continuation has ended or after a drop, starts from the round trip alone.
    void aBridgedPauseEndsWithItsText_data() {
        QTest::addColumn<bool>("dropped");
        QTest::newRow("the continuation ends") << false;
        QTest::newRow("the text is dropped") << true;
    }
    void aBridgedPauseEndsWithItsText() {
        QFETCH(bool, dropped);
        ByteGatherer gatherer;
        gatherer.setRoundTrip(microseconds(500));
        QVERIFY(gatherer.arrive("a", at(0)));
        QCOMPARE(gatherer.take().bytes, QByteArray("a"));
        QVERIFY(gatherer.arrive("b", at(90000)));
        QCOMPARE(gatherer.quiet(), microseconds(90000));
        QCOMPARE(gatherer.take().bytes, QByteArray("ab"));
        if (dropped)
            gatherer.clear();
        QVERIFY(gatherer.arrive("c", at(400000)));
        QCOMPARE(gatherer.size(), 1);
        QCOMPARE(gatherer.quiet(), microseconds(4000));
        QVERIFY(gatherer.isQuiet(at(404000)));
    }

    void takeHandsOverEverythingInOrder() {
        ByteGatherer gatherer;
        QVERIFY(!gatherer.isQuiet(at(100000)));
        QVERIFY(gatherer.arrive(QByteArray("ab\0", 3), at(0)));
        // No bytes are no arrival: the quiet still counts from the last bytes.
        QVERIFY(gatherer.arrive(QByteArray(), at(900)));
        QVERIFY(gatherer.isQuiet(at(1000)));
        QVERIFY(gatherer.arrive("cd", at(1010)));
        const ByteGatherer::Text first = gatherer.take();
        QCOMPARE(first.bytes, QByteArray("ab\0cd", 5));
        QVERIFY(!first.extendsPrevious);
        QVERIFY(!gatherer.hasText());
        QVERIFY(!gatherer.isQuiet(at(100000)));
        QCOMPARE(gatherer.take().bytes, QByteArray());
        // Soon after: the whole text again, to replace the first.
        QVERIFY(gatherer.arrive("e", at(2000)));
        const ByteGatherer::Text extended = gatherer.take();
        QCOMPARE(extended.bytes, QByteArray("ab\0cde", 6));
        QVERIFY(extended.extendsPrevious);
        QVERIFY(gatherer.arrive("f", at(2000 + 200000)));
        const ByteGatherer::Text next = gatherer.take();
        QCOMPARE(next.bytes, QByteArray("f"));
        QVERIFY(!next.extendsPrevious);
    }

    // Senders that write a text in pieces and pause between them: what the receiving program
    // is left with once every piece has come. `joined` lists, for each text it should hold,
    // how many of the pieces make it up.
    void textsWrittenInPiecesArriveWhole_data() {
        QTest::addColumn<QList<Piece>>("pieces");
        QTest::addColumn<qint64>("roundTrip");
        QTest::addColumn<QList<int>>("joined");
        constexpr qint64 loopback = 30;
        QTest::newRow("77,999 bytes in eight writes 10 ms apart")
            << QList<Piece>{{0, 9750},     {10000, 9750}, {20000, 9750}, {30000, 9750},
                            {40000, 9750}, {50000, 9750}, {60000, 9750}, {70000, 9749}}
            << loopback << QList{8};
        QTest::newRow("64 KiB pausing 40 ms after 8 KiB")
            << QList<Piece>{{0, 8 * KiB}, {40000, 56 * KiB}} << loopback << QList{2};
        QTest::newRow("a 100 ms pause") << evenly(2, KiB, 100000) << loopback << QList{2};
        QTest::newRow("a 100 ms pause, then another")
            << evenly(3, 4 * KiB, 100000) << loopback << QList{3};
        QTest::newRow("a 100 ms pause on a LAN") << evenly(2, KiB, 100000) << 300ll << QList{2};
        QTest::newRow("16 MiB in 1 MiB writes 20 ms apart")
            << evenly(16, MiB, 20000) << loopback << QList{16};
        QTest::newRow("16 MiB in 2 MiB writes 15 ms apart")
            << evenly(8, 2 * MiB, 15000) << loopback << QList{8};
        QTest::newRow("16 MiB in halves 20 ms apart")
            << evenly(2, 8 * MiB, 20000) << loopback << QList{2};
        QTest::newRow("16 MiB in 4 MiB writes 100 ms apart")
            << evenly(4, 4 * MiB, 100000) << loopback << QList{4};
        QTest::newRow("many small writes with 3 ms pauses")
            << evenly(40, 4 * KiB, 3000) << loopback << QList{40};
        QTest::newRow("two texts 150 ms apart stay two")
            << evenly(2, KiB, 150000) << loopback << QList{1, 1};
        QTest::newRow("two texts 150 ms apart on a LAN stay two")
            << evenly(2, KiB, 150000) << 300ll << QList{1, 1};
        QTest::newRow("a paused text, then another 150 ms later")
            << QList<Piece>{{0, KiB}, {90000, KiB}, {240000, KiB}} << loopback << QList{2, 1};
        // A link this slow paces a text with pauses as long: joining is the safe side.
        QTest::newRow("texts 150 ms apart on a 40 ms round trip are joined")
            << evenly(2, KiB, 150000) << 40000ll << QList{2};
    }
    void textsWrittenInPiecesArriveWhole() {
        QFETCH(QList<Piece>, pieces);
        QFETCH(qint64, roundTrip);
        QFETCH(QList<int>, joined);
        QList<QByteArray> expected;
        qsizetype next = 0;
        for (int count : joined) {
            expected.append(bytesOf(pieces, next, next + count));
            next += count;
        }
        const Outcome outcome = gather(pieces, roundTrip);
        QCOMPARE(outcome.texts.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i)
            QVERIFY2(outcome.texts[i] == expected[i], qPrintable(QString::number(i)));
    }

    // A held key on a Windows peer sends the text once for each key repeat: a continuation
    // that is only copies of the text taken is a repeat, and one copy stays. A text that is a
    // run of one unit is continued, since a row of one character cut at a segment bound is
    // likelier than a held copy of it. Pieces of the given bytes arrive at the times given (µs)
    // on loopback; the texts that the receiving program ends up with.
    void aHeldKeyIsOneText_data() {
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<QList<QByteArray>>("contents");
        QTest::addColumn<QList<QByteArray>>("texts");
        const QByteArray hello("hello");
        QTest::newRow("four copies 40 ms apart")
            << QList<qint64>{0, 40000, 80000, 120000} << QList{hello, hello, hello, hello}
            << QList{hello};
        QTest::newRow("a key repeat every 33 ms, for a second")
            << timesOf(evenly(30, 0, 33000)) << QList<QByteArray>(30, hello) << QList{hello};
        QTest::newRow("two copies read at once")
            << QList<qint64>{0, 40000} << QList{hello, hello + hello} << QList{hello};
        QTest::newRow("one character held") << QList<qint64>{0, 40000, 80000}
                                            << QList<QByteArray>(3, "x") << QList<QByteArray>{"x"};
        QTest::newRow("pressed twice 150 ms apart: two texts")
            << QList<qint64>{0, 150000} << QList{hello, hello} << QList{hello, hello};
        QTest::newRow("a continuation that only begins like the text")
            << QList<qint64>{0, 40000} << QList<QByteArray>{hello, "hello world"}
            << QList<QByteArray>{"hellohello world"};
        QTest::newRow("a copy and a part of one")
            << QList<qint64>{0, 40000} << QList<QByteArray>{hello, "hellohel"}
            << QList<QByteArray>{"hellohellohel"};
        QTest::newRow("a row of one character cut at a segment bound")
            << QList<qint64>{0, 40000} << QList<QByteArray>(2, QByteArray(1448, '-'))
            << QList{QByteArray(2896, '-')};
        QTest::newRow("a run of a longer unit cut in its middle")
            << QList<qint64>{0, 40000} << QList<QByteArray>{"abab", "abab"}
            << QList<QByteArray>{"abababab"};
    }
    void aHeldKeyIsOneText() {
        QFETCH(QList<qint64>, times);
        QFETCH(QList<QByteArray>, contents);
        QFETCH(QList<QByteArray>, texts);
        QList<Piece> pieces;
        for (const qint64 time : times)
            pieces.append({time, 0});
        QCOMPARE(gather(pieces, contents, 30).texts, texts);
    }

    // The system is asked again at each decision; the round trip is the lowest it has
    // measured. Receiver estimates (µs) read one after another, with the handshake's.
    void roundTripFollowsTheSystemsLowestEstimate_data() {
        QTest::addColumn<qint64>("handshake");
        QTest::addColumn<QList<qint64>>("receiveEstimates");
        QTest::addColumn<qint64>("quiet");
        QTest::newRow("the handshake's while nothing else is known")
            << 300ll << QList<qint64>{0} << 2400ll;
        QTest::newRow("a handshake that met a 60 ms spike, then the link's 3 ms")
            << 120000ll << QList<qint64>{0, 3000} << 24000ll;
        QTest::newRow("an estimate raised by a pause between texts is not followed")
            << 3000ll << QList<qint64>{375000} << 24000ll;
        QTest::newRow("the lowest estimate seen stays")
            << 120000ll << QList<qint64>{3000, 375000, 0} << 24000ll;
        QTest::newRow("no handshake measure") << 0ll << QList<qint64>{2000} << 16000ll;
    }
    void roundTripFollowsTheSystemsLowestEstimate() {
        QFETCH(qint64, handshake);
        QFETCH(QList<qint64>, receiveEstimates);
        QFETCH(qint64, quiet);
        ByteGatherer gatherer;
        QVERIFY(gatherer.arrive("x", at(0)));
        for (const qint64 estimate : receiveEstimates)
            gatherer.observe({microseconds(handshake), microseconds(estimate), 0, false, 0}, at(0));
        QCOMPARE(gatherer.quiet(), microseconds(quiet));
    }

    // While segments wait beyond a hole the sender is resending what was lost: no quiet ends
    // the text, and the quiet counts from the last time the hole was seen. A text whose
    // segments came out of order stays open to continuation through a retransmission
    // time-out and its backing off.
    void aLossUnderRecoveryEndsNoText() {
        const auto link = [](quint32 outOfOrder, bool hole) {
            return ByteGatherer::Link{microseconds(30), microseconds(0), outOfOrder, hole, 0};
        };
        ByteGatherer gatherer;
        gatherer.observe(link(5, false), at(0));
        QVERIFY(gatherer.arrive("head", at(0)));
        gatherer.observe(link(5, false), at(0));
        QVERIFY(gatherer.isQuiet(at(1000)));
        gatherer.observe(link(6, true), at(900));
        QVERIFY(!gatherer.isQuiet(at(1000)));
        gatherer.observe(link(6, true), at(210000));
        QVERIFY(!gatherer.isQuiet(at(210239)));
        gatherer.observe(link(6, false), at(211000));
        QVERIFY(gatherer.isQuiet(at(211000)));
        QCOMPARE(gatherer.take().bytes, QByteArray("head"));
        // Readers need not wait for a resent tail: it would have come by now without loss.
        QCOMPARE(gatherer.settledDeadline(), at(210000 + 125000 + 30));
        QCOMPARE(gatherer.continuationDeadline(),
                 at(210000 + ByteGatherer::recoveryWindow.count() + 30));
        // A lost tail shows no hole; the time-out doubled twice still continues the text.
        const qint64 resent = 210000 + 1400000;
        QVERIFY(gatherer.isOpenToContinuation(at(resent)));
        QVERIFY(gatherer.arrive("tail", at(resent)));
        const ByteGatherer::Text whole = gatherer.take();
        QCOMPARE(whole.bytes, QByteArray("headtail"));
        QVERIFY(whole.extendsPrevious);
        // The next text has met no loss: texts 150 ms apart stay two.
        const qint64 next = resent + ByteGatherer::recoveryWindow.count() + 1000;
        QVERIFY(!gatherer.isOpenToContinuation(at(next)));
        QVERIFY(gatherer.arrive("next", at(next)));
        gatherer.observe(link(6, false), at(next));
        QCOMPARE(gatherer.take().bytes, QByteArray("next"));
        QVERIFY(!gatherer.isOpenToContinuation(at(next + 150000)));
    }

    // A program busy for a while reads late: whether bytes continue the text taken is judged
    // by when the system stamped them, kept between the bytes before and the read.
    void bytesReadLateAreJudgedByTheirArrival_data() {
        QTest::addColumn<qint64>("arrived");
        QTest::addColumn<qint64>("read");
        QTest::addColumn<QList<QByteArray>>("texts");
        QTest::newRow("came in time, read late")
            << 50000ll << 300000ll << QList<QByteArray>{"abcd"};
        QTest::newRow("came late, read late")
            << 200000ll << 300000ll << QList<QByteArray>{"ab", "cd"};
        QTest::newRow("a stamp before the bytes before counts as theirs")
            << -5000000ll << 300000ll << QList<QByteArray>{"abcd"};
        QTest::newRow("a stamp after the read counts as the read")
            << 9000000ll << 100000ll << QList<QByteArray>{"abcd"};
        QTest::newRow("a stamp after a late read")
            << 9000000ll << 300000ll << QList<QByteArray>{"ab", "cd"};
    }
    void bytesReadLateAreJudgedByTheirArrival() {
        QFETCH(qint64, arrived);
        QFETCH(qint64, read);
        QFETCH(QList<QByteArray>, texts);
        ByteGatherer gatherer;
        gatherer.setRoundTrip(microseconds(30));
        QVERIFY(gatherer.arrive("ab", at(0)));
        QVERIFY(gatherer.isQuiet(at(1000)));
        QList<QByteArray> got{gatherer.take().bytes};
        QVERIFY(gatherer.arrive("cd", at(read), at(arrived)));
        const ByteGatherer::Text next = gatherer.take();
        if (next.extendsPrevious)
            got.last() = next.bytes;
        else
            got.append(next.bytes);
        QCOMPARE(got, texts);
    }

    // Within a text the quiet counts from when the last bytes came, and learns a pause as the
    // read times show it where those make it longer.
    void aLateReadTeachesItsPause() {
        ByteGatherer gatherer;
        gatherer.setRoundTrip(microseconds(30));
        QVERIFY(gatherer.arrive("a", at(0)));
        QVERIFY(gatherer.arrive("b", at(200000), at(10000)));
        QCOMPARE(gatherer.quiet(), ByteGatherer::gapFactor * microseconds(200000));
        QCOMPARE(gatherer.deadline(), at(10000) + gatherer.quiet());
        QVERIFY(gatherer.arrive("c", at(210000), at(150000)));
        QCOMPARE(gatherer.quiet(), ByteGatherer::gapFactor * microseconds(200000));
        QVERIFY(gatherer.arrive("d", at(215000), at(215000)));
        QCOMPARE(gatherer.quiet(), ByteGatherer::gapFactor * microseconds(200000));
        QCOMPARE(gatherer.deadline(), at(215000) + gatherer.quiet());
    }

    // Segments out of order before a text's first bytes were read (a new connection's, before
    // it was even accepted, or the next text's on a connection kept open) were that text's:
    // it stays open through a retransmission time-out.
    void outOfOrderBeforeTheFirstBytesCountsForTheText_data() {
        QTest::addColumn<bool>("keptOpen");
        QTest::addColumn<quint32>("outOfOrder");
        QTest::addColumn<bool>("metLoss");
        QTest::newRow("a new connection's") << false << 2u << true;
        QTest::newRow("the next text's on a connection kept open") << true << 2u << true;
        QTest::newRow("none: the usual while") << true << 0u << false;
    }
    void outOfOrderBeforeTheFirstBytesCountsForTheText() {
        QFETCH(bool, keptOpen);
        QFETCH(quint32, outOfOrder);
        QFETCH(bool, metLoss);
        const auto link = [](quint32 count) {
            return ByteGatherer::Link{microseconds(30), microseconds(0), count, false, 0};
        };
        ByteGatherer gatherer;
        gatherer.observe(link(5), at(0));
        qint64 now = 0;
        if (keptOpen) {
            QVERIFY(gatherer.arrive("before", at(0)));
            gatherer.observe(link(5), at(0));
            QCOMPARE(gatherer.take().bytes, QByteArray("before"));
            now = 10 * 1000 * 1000;
            gatherer.endContinuation(at(now));
            QVERIFY(!gatherer.holdsText());
        }
        gatherer.observe(link(5 + outOfOrder), at(now));
        QVERIFY(gatherer.arrive("head", at(now + 100)));
        gatherer.observe(link(5 + outOfOrder), at(now + 100));
        QVERIFY(gatherer.isQuiet(at(now + 1100)));
        QCOMPARE(gatherer.take().bytes, QByteArray("head"));
        QCOMPARE(gatherer.isOpenToContinuation(at(now + 100 + 1000 * 1000)), metLoss);
    }

    // Where the system counts the segments, a text's link loses segments by the share of them
    // that came out of order: a busy receiver's one drop in a large text leaves the next text,
    // copied soon after, a text of its own.
    void outOfOrderShareJudgesTheLoss_data() {
        QTest::addColumn<quint32>("segments");
        QTest::addColumn<quint32>("outOfOrder");
        QTest::addColumn<bool>("metLoss");
        QTest::newRow("two in 256, as a loaded loopback drops") << 256u << 2u << false;
        QTest::newRow("one in forty") << 40u << 1u << true;
        QTest::newRow("a lossy link's share") << 100u << 15u << true;
        QTest::newRow("none") << 256u << 0u << false;
        QTest::newRow("not counted: any counts") << 0u << 1u << true;
    }
    void outOfOrderShareJudgesTheLoss() {
        QFETCH(quint32, segments);
        QFETCH(quint32, outOfOrder);
        QFETCH(bool, metLoss);
        // The handshake's segments come before the text's.
        const auto link = [&](quint32 count, quint32 loss) {
            return ByteGatherer::Link{microseconds(30), microseconds(0), loss, false,
                                      segments == 0 ? 0 : 2 + count};
        };
        ByteGatherer gatherer;
        gatherer.observe(link(0, 0), at(0));
        QVERIFY(gatherer.arrive("head", at(0)));
        gatherer.observe(link(segments / 2, outOfOrder), at(50));
        QVERIFY(gatherer.arrive("tail", at(100)));
        gatherer.observe(link(segments, outOfOrder), at(100));
        QVERIFY(gatherer.isQuiet(at(5000)));
        QCOMPARE(gatherer.take().bytes, QByteArray("headtail"));
        // The next text, copied 300 ms later: joined only where a lost tail may still come.
        QVERIFY(gatherer.arrive("next", at(300100)));
        gatherer.observe(link(segments + 1, outOfOrder), at(300100));
        const ByteGatherer::Text next = gatherer.take();
        QCOMPARE(next.extendsPrevious, metLoss);
        QCOMPARE(next.bytes, metLoss ? QByteArray("headtailnext") : QByteArray("next"));
    }

    // The first part still lands after the first quiet, eight of loopback's round trips;
    // only the continuation waits longer.
    void aSmallTextStillLandsAtOnce() {
        const Outcome outcome = gather({{0, KiB}}, 30);
        QCOMPARE(outcome.takes, 1);
        QCOMPARE(outcome.firstTakenAfter, ByteGatherer::roundTripFactor * 30);
    }

    // The continuation ends exactly its length after the text's last bytes; the bytes taken
    // are let go then, and the next ones are a text of their own.
    void continuationEndsAtItsDeadline_data() {
        QTest::addColumn<qint64>("roundTrip");
        QTest::addColumn<qint64>("continuation");
        // 125 ms after the last bytes, and a round trip longer.
        QTest::newRow("loopback") << 30ll << 125030ll;
        QTest::newRow("a LAN") << 300ll << 125300ll;
        QTest::newRow("a slow link: the quiet is longer") << 40000ll << 320000ll;
    }
    void continuationEndsAtItsDeadline() {
        QFETCH(qint64, roundTrip);
        QFETCH(qint64, continuation);
        for (const bool inTime : {true, false}) {
            ByteGatherer gatherer;
            gatherer.setRoundTrip(microseconds(roundTrip));
            QVERIFY(gatherer.arrive("ab", at(0)));
            QVERIFY(!gatherer.isOpenToContinuation(at(0)));
            QCOMPARE(gatherer.take().bytes, QByteArray("ab"));
            QCOMPARE(gatherer.continuation(), microseconds(continuation));
            QVERIFY(gatherer.isOpenToContinuation(at(continuation - 1)));
            QVERIFY(!gatherer.isOpenToContinuation(at(continuation)));
            gatherer.endContinuation(at(continuation - 1));
            QCOMPARE(gatherer.size(), 2);
            if (inTime) {
                gatherer.endContinuation(at(continuation));
                QCOMPARE(gatherer.size(), 0);
            }
            // Whether or not it was let go in time, bytes after the end are a new text.
            QVERIFY(gatherer.arrive("c", at(continuation)));
            QCOMPARE(gatherer.size(), 1);
            const ByteGatherer::Text next = gatherer.take();
            QCOMPARE(next.bytes, QByteArray("c"));
            QVERIFY(!next.extendsPrevious);
        }
    }

    // Pieces of the given sizes arrive one after another; which are taken, and what is left?
    void cap_data() {
        constexpr int cap = static_cast<int>(ByteGatherer::CapBytes);
        QTest::addColumn<QList<int>>("pieces");
        QTest::addColumn<QList<bool>>("taken");
        QTest::addColumn<int>("left");
        QTest::newRow("exactly the cap") << QList{cap} << QList{true} << cap;
        QTest::newRow("one byte past the cap") << QList{cap + 1} << QList{false} << 0;
        QTest::newRow("a later piece passes it, dropping everything")
            << QList{cap - 10, 11} << QList{true, false} << 0;
        QTest::newRow("bytes after a drop start afresh")
            << QList{cap, 1, 5} << QList{true, false, true} << 5;
        QTest::newRow("a continuation counts what was taken before")
            << QList{-(cap - 10), 11} << QList{true, false} << 0;
    }
    void cap() {
        QFETCH(QList<int>, pieces);
        QFETCH(QList<bool>, taken);
        QFETCH(int, left);
        // A negative size: that many bytes, taken as a text right after they came.
        ByteGatherer gatherer;
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            QCOMPARE(gatherer.arrive(QByteArray(std::abs(pieces[i]), 'x'), at(i)), taken[i]);
            if (pieces[i] < 0)
                gatherer.take();
        }
        QCOMPARE(gatherer.size(), left);
    }

    // Pieces of `pieceBytes` arrive `gap` µs apart, without a take between them: a text that
    // falls behind the slowest pace by more than the allowance is dropped at the arrival given
    // (-1: never), and what a peer trickles to hold its connection is no text.
    void textThatLagsBehindTheSlowestPaceIsDropped_data() {
        QTest::addColumn<int>("pieceBytes");
        QTest::addColumn<qint64>("gap");
        QTest::addColumn<int>("arrivals");
        QTest::addColumn<int>("droppedAt");
        QTest::newRow("one byte every 100 ms, past the allowance") << 1 << 100000ll << 700 << 601;
        QTest::newRow("one byte every 100 ms, within it") << 1 << 100000ll << 600 << -1;
        QTest::newRow("the slowest pace, up to the cap")
            << int(ByteGatherer::slowestPaceBytesPerSecond) << 1000000ll
            << int(ByteGatherer::CapBytes / ByteGatherer::slowestPaceBytesPerSecond) << -1;
        QTest::newRow("a tenth slower than the slowest pace")
            << int(ByteGatherer::slowestPaceBytesPerSecond) << 1100000ll << 700 << 611;
    }
    void textThatLagsBehindTheSlowestPaceIsDropped() {
        QFETCH(int, pieceBytes);
        QFETCH(qint64, gap);
        QFETCH(int, arrivals);
        QFETCH(int, droppedAt);
        ByteGatherer gatherer;
        const QByteArray piece(pieceBytes, 'x');
        int dropped = -1;
        for (int i = 0; i < arrivals && dropped < 0; ++i) {
            if (!gatherer.arrive(piece, at(i * gap)))
                dropped = i;
        }
        QCOMPARE(dropped, droppedAt);
        QCOMPARE(gatherer.holdsText(), dropped < 0);
    }

    // The allowance is a text's own: one that has ended and let go leaves the next a whole one,
    // and a text that comes on after a take counts from the first bytes it was taken with.
    void eachTextHasItsOwnAllowance() {
        constexpr qint64 second = 1000000;
        const qint64 allowance = ByteGatherer::lagAllowance.count();
        ByteGatherer gatherer;
        QVERIFY(gatherer.arrive("a", at(0)));
        QVERIFY(gatherer.arrive("b", at(allowance - 50000)));
        gatherer.take();
        // Continued: the text that began at 0 goes on and is now past its allowance.
        QVERIFY(!gatherer.arrive("c", at(allowance + 1000)));
        QVERIFY(gatherer.arrive("d", at(allowance + 2 * second)));
        gatherer.take();
        gatherer.endContinuation(at(allowance + 3 * second));
        QCOMPARE(gatherer.textAge(at(allowance + 3 * second)), microseconds(0));
        QVERIFY(gatherer.arrive("e", at(2 * allowance)));
        QVERIFY(gatherer.arrive("f", at(3 * allowance)));
        QCOMPARE(gatherer.textAge(at(3 * allowance)), microseconds(allowance));
    }
};

QTEST_APPLESS_MAIN(TestByteGatherer)
#include "tst_bytegatherer.moc"

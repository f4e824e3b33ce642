#include "transfer/ByteGatherer.h"

#include <QTest>

using namespace transfer;
using namespace std::chrono;

namespace {

const ByteGatherer::Clock::time_point start{seconds(1000)};

ByteGatherer::Clock::time_point at(qint64 micros) {
    return start + microseconds(micros);
}

} // namespace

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
        QTest::newRow("loopback's round trip is below the minimum")
            << QList<qint64>{0} << 30ll << minimum;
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
        QTest::newRow("an absurd pause is bounded")
            << QList<qint64>{0, 600000000} << 0ll << maximum;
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

    // Pieces of `pieceBytes` arrive at the times given (µs) on loopback: no pause between
    // them ends the text, which then ends exactly `quiet` after its last bytes.
    void quietGrowsWhileALargeTextStreams_data() {
        constexpr qint64 KiB = 1024;
        constexpr qint64 MiB = 1024 * KiB;
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<qint64>("pieceBytes");
        QTest::addColumn<qint64>("quiet");
        QTest::newRow("1 KiB still ends after the minimum") << QList<qint64>{0} << KiB << 1000ll;
        QTest::newRow("64 KiB ends after the minimum") << QList<qint64>{0} << 64 * KiB << 1000ll;
        QTest::newRow("256 KiB") << QList<qint64>{0} << 256 * KiB << 4000ll;
        QTest::newRow("1 MiB") << QList<qint64>{0} << MiB << 16000ll;
        QTest::newRow("16 MiB is capped") << QList<qint64>{0} << 16 * MiB << 25000ll;
        QTest::newRow("the cap itself, read at one instant")
            << QList<qint64>{0, 0, 0, 0} << 16 * MiB << 25000ll;
        QTest::newRow("16 MiB in 2 MiB reads with 15 ms gaps stays one text")
            << QList<qint64>{0, 15000, 30000, 45000, 60000, 75000, 90000, 105000} << 2 * MiB
            << 60000ll;
        QTest::newRow("16 MiB in halves 20 ms apart stays one text")
            << QList<qint64>{0, 20000} << 8 * MiB << 80000ll;
        QTest::newRow("1 MiB bridges a 15 ms pause") << QList<qint64>{0, 15000} << MiB << 60000ll;
    }
    void quietGrowsWhileALargeTextStreams() {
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
        QCOMPARE(gatherer.take(), QByteArray("ab"));
        QVERIFY(gatherer.arrive("c", at(60000)));
        QCOMPARE(gatherer.quiet(), microseconds(4000));
        // The time since the last text is no pause within this one.
        QVERIFY(gatherer.isQuiet(at(64000)));
        gatherer.clear();
        QVERIFY(gatherer.arrive("d", at(70000)));
        QVERIFY(gatherer.arrive("e", at(90000)));
        gatherer.clear();
        QVERIFY(gatherer.arrive("f", at(100000)));
        QCOMPARE(gatherer.quiet(), microseconds(4000));
    }

    void takeHandsOverEverythingInOrder() {
        ByteGatherer gatherer;
        QVERIFY(!gatherer.isQuiet(at(100000)));
        QVERIFY(gatherer.arrive(QByteArray("ab\0", 3), at(0)));
        // No bytes are no arrival: the quiet still counts from the last bytes.
        QVERIFY(gatherer.arrive(QByteArray(), at(900)));
        QVERIFY(gatherer.isQuiet(at(1000)));
        QVERIFY(gatherer.arrive("cd", at(1010)));
        QCOMPARE(gatherer.take(), QByteArray("ab\0cd", 5));
        QVERIFY(!gatherer.hasText());
        QVERIFY(!gatherer.isQuiet(at(100000)));
        QCOMPARE(gatherer.take(), QByteArray());
        QVERIFY(gatherer.arrive("e", at(2000)));
        QCOMPARE(gatherer.take(), QByteArray("e"));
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
    }
    void cap() {
        QFETCH(QList<int>, pieces);
        QFETCH(QList<bool>, taken);
        QFETCH(int, left);
        ByteGatherer gatherer;
        for (qsizetype i = 0; i < pieces.size(); ++i)
            QCOMPARE(gatherer.arrive(QByteArray(pieces[i], 'x'), at(0)), taken[i]);
        QCOMPARE(gatherer.size(), left);
    }
};

QTEST_APPLESS_MAIN(TestByteGatherer)
#include "tst_bytegatherer.moc"

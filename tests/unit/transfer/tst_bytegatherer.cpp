#include "transfer/ByteGatherer.h"

#include <QTest>

using namespace transfer;
using namespace std::chrono;

namespace {

const ByteGatherer::Clock::time_point start{seconds(1000)};

ByteGatherer::Clock::time_point at(int micros) {
    return start + microseconds(micros);
}

} // namespace

class TestByteGatherer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void quietGrowsWithText_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("quietMs");
        QTest::newRow("one byte") << 1 << 2;
        QTest::newRow("one byte under 8 KiB") << 8191 << 2;
        QTest::newRow("8 KiB") << 8192 << 25;
        QTest::newRow("1 MiB") << 1024 * 1024 << 25;
    }
    void quietGrowsWithText() {
        QFETCH(int, length);
        QFETCH(int, quietMs);
        ByteGatherer gatherer;
        QVERIFY(gatherer.arrive(QByteArray(length, 'x'), at(0)));
        QCOMPARE(gatherer.quiet(), milliseconds(quietMs));
    }

    // Bytes arrive with the sizes and at the times (µs) given; is the text over at `check`?
    void quietEndsText_data() {
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<QList<int>>("times");
        QTest::addColumn<int>("check");
        QTest::addColumn<bool>("quiet");
        QTest::newRow("short text, just before its quiet") << QList{3} << QList{0} << 1999 << false;
        QTest::newRow("short text, its quiet over") << QList{3} << QList{0} << 2000 << true;
        QTest::newRow("long text, short quiet not enough")
            << QList{8192} << QList{0} << 24999 << false;
        QTest::newRow("long text, its quiet over") << QList{8192} << QList{0} << 25000 << true;
        QTest::newRow("new bytes restart the quiet")
            << QList{3, 3} << QList{0, 1500} << 3000 << false;
        QTest::newRow("quiet counted from the last bytes")
            << QList{3, 3} << QList{0, 1500} << 3500 << true;
        QTest::newRow("passing 8 KiB lengthens the quiet")
            << QList{8000, 200} << QList{0, 1000} << 25999 << false;
        QTest::newRow("longer quiet from the last bytes")
            << QList{8000, 200} << QList{0, 1000} << 26000 << true;
        QTest::newRow("no bytes yet is no text") << QList<int>{} << QList<int>{} << 100000 << false;
        QTest::newRow("no bytes is no arrival") << QList{3, 0} << QList{0, 1500} << 2000 << true;
    }
    void quietEndsText() {
        QFETCH(QList<int>, sizes);
        QFETCH(QList<int>, times);
        QFETCH(int, check);
        QFETCH(bool, quiet);
        ByteGatherer gatherer;
        for (qsizetype i = 0; i < sizes.size(); ++i)
            QVERIFY(gatherer.arrive(QByteArray(sizes[i], 'x'), at(times[i])));
        QCOMPARE(gatherer.isQuiet(at(check)), quiet);
    }

    void takeHandsOverEverythingInOrder() {
        ByteGatherer gatherer;
        QVERIFY(gatherer.arrive(QByteArray("ab\0", 3), at(0)));
        QVERIFY(gatherer.arrive("cd", at(10)));
        QCOMPARE(gatherer.take(), QByteArray("ab\0cd", 5));
        QVERIFY(!gatherer.hasText());
        QVERIFY(!gatherer.isQuiet(at(100000)));
        QCOMPARE(gatherer.take(), QByteArray());
        QVERIFY(gatherer.arrive("e", at(20)));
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

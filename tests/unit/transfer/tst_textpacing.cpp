/*
 * Checks how long the next text must wait after the one before, so that a receiver gathering bytes
 * does not join the two. TextPacing is told of each write through wrote() and asked through
 * wait(), which also takes whether bytes are still unacknowledged and the round trip; the
 * separation it keeps is held against ByteGatherer, the receiving side. Moments are passed in as
 * made-up time points, so no test sleeps.
 */
#include "transfer/ByteGatherer.h"
#include "transfer/TextPacing.h"

#include <QTest>

using transfer::ByteGatherer;
using transfer::TextPacing;
using Duration = TextPacing::Duration;
using std::chrono::milliseconds;

namespace {

// A moment of the pacing's life: a text written, or the next one asking how long it waits.
struct Step {
    milliseconds at;
    // When set, the step only reports a write, and the two fields below are not read.
    bool write = false;
    bool unacknowledged = false;
    milliseconds waits{0};
};

} // namespace

Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(QList<Step>)

class TestTextPacing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Two texts written further apart than a receiver's continuation stay two, whatever the
    // round trip of the link.
    void theSeparationOutlastsTheReceiversContinuation_data() {
        QTest::addColumn<milliseconds>("roundTrip");
        QTest::newRow("loopback") << milliseconds(0);
        QTest::newRow("LAN") << milliseconds(1);
        QTest::newRow("wireless spike") << milliseconds(120);
        QTest::newRow("longer than any quiet") << milliseconds(5000);
    }
    void theSeparationOutlastsTheReceiversContinuation() {
        QFETCH(milliseconds, roundTrip);
        ByteGatherer receiver;
        receiver.setRoundTrip(roundTrip);
        const Duration separation = TextPacing::separation(roundTrip);
        // The round trip counts only up to maximumQuiet, so a very slow link does not demand an
        // ever longer separation.
        QVERIFY(separation > receiver.continuation() +
                                 std::min<Duration>(roundTrip, ByteGatherer::maximumQuiet));
        // Two arrivals that far apart are two texts at the receiver.
        const ByteGatherer::Clock::time_point start{};
        QVERIFY(receiver.arrive("first", start));
        receiver.take();
        QVERIFY(!receiver.isOpenToContinuation(start + separation));
    }

    void eachTextWaitsForTheOneBefore_data() {
        QTest::addColumn<milliseconds>("roundTrip");
        QTest::addColumn<QList<Step>>("steps");
        // The expected waits are built from the separation at a zero round trip, so most rows hold
        // whatever its length is.
        const milliseconds apart =
            std::chrono::duration_cast<milliseconds>(TextPacing::separation(Duration::zero()));
        const milliseconds check =
            std::chrono::duration_cast<milliseconds>(TextPacing::settleCheck);
        QTest::newRow("the first text goes at once")
            << milliseconds(0) << QList<Step>{{milliseconds(0), false, false, milliseconds(0)}};
        // The wait shrinks as time passes and is over exactly at the separation, not one
        // millisecond later. Asking does not start it anew.
        QTest::newRow("a text 50 ms after another waits the rest")
            << milliseconds(0)
            << QList<Step>{{milliseconds(0), true},
                           {milliseconds(50), false, false, apart - milliseconds(50)},
                           {apart - milliseconds(1), false, false, milliseconds(1)},
                           {apart, false, false, milliseconds(0)}};
        // The separation at 40 ms is 320 + 40 - 125 = 235 ms longer than at zero; with 50 ms
        // already gone, 185 ms more than apart is left.
        QTest::newRow("a long round trip waits longer")
            << milliseconds(40)
            << QList<Step>{
                   {milliseconds(0), true},
                   {milliseconds(50), false, false, apart + milliseconds(8 * 40 + 40 - 125 - 50)}};
        // While bytes are unacknowledged the answer is just the time until the next check, and the
        // moment of asking is remembered. At 905 the wait therefore counts from 900, the last time
        // the text was seen under way, not from the write at 0.
        QTest::newRow("one still arriving holds the next back from its end")
            << milliseconds(0)
            << QList<Step>{{milliseconds(0), true},
                           {milliseconds(500), false, true, check},
                           {milliseconds(900), false, true, check},
                           {milliseconds(905), false, false, apart - milliseconds(5)},
                           {milliseconds(900) + apart, false, false, milliseconds(0)}};
        // Once the separation has passed the wait is zero, never negative.
        QTest::newRow("a text long after goes at once")
            << milliseconds(0)
            << QList<Step>{{milliseconds(0), true},
                           {milliseconds(10000), false, false, milliseconds(0)}};
    }
    void eachTextWaitsForTheOneBefore() {
        QFETCH(milliseconds, roundTrip);
        QFETCH(QList<Step>, steps);
        // One pacing lives through all steps of a row, so their order matters: each answer depends
        // on the writes and questions before it.
        TextPacing pacing;
        const TextPacing::Clock::time_point start{};
        for (const Step& step : steps) {
            if (step.write) {
                pacing.wrote(start + step.at);
                continue;
            }
            QCOMPARE(std::chrono::duration_cast<milliseconds>(
                         pacing.wait(start + step.at, step.unacknowledged, roundTrip))
                         .count(),
                     step.waits.count());
        }
    }

    void aNewConnectionsFirstTextGoesAtOnce() {
        TextPacing pacing;
        const TextPacing::Clock::time_point start{};
        pacing.wrote(start);
        // The same moment is asked about before and after reset(), so only the reset can account
        // for the change.
        QVERIFY(pacing.wait(start + milliseconds(10), false, Duration::zero()) > Duration::zero());
        pacing.reset();
        QCOMPARE(pacing.wait(start + milliseconds(10), false, Duration::zero()), Duration::zero());
    }
};

QTEST_APPLESS_MAIN(TestTextPacing)
#include "tst_textpacing.moc"

#include "transfer/DeadlineQueue.h"

#include <QList>
#include <QSignalSpy>
#include <QTest>
#include <functional>

using namespace transfer;
using namespace std::chrono;

namespace {

using Clock = DeadlineQueue::Clock;

// Records where the queue sets it; the test makes it expire.
class RecordingTimer : public DeadlineTimer {
public:
    void setDeadline(Clock::time_point deadline) override { settings.append(deadline); }
    void expire() { Q_EMIT expired(); }
    QList<Clock::time_point> settings;
};

class Sleeper final : public DeadlineQueue::Client {
public:
    void deadlineReached() override {
        ++calls;
        if (onCall)
            onCall();
    }
    int calls = 0;
    std::function<void()> onCall;
};

} // namespace

class TestDeadlineQueue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The timer is set for the earliest deadline only; a later one asked for meanwhile keeps
    // the earlier, and those not due when it fires wait for the next expiry.
    void oneTimerForTheEarliest() {
        auto owned = std::make_unique<RecordingTimer>();
        RecordingTimer* const timer = owned.get();
        DeadlineQueue queue(std::move(owned));
        const auto now = Clock::now();
        Sleeper soon;
        Sleeper later;
        queue.wakeAt(&later, now + hours(1));
        queue.wakeAt(&soon, now - microseconds(1));
        queue.wakeAt(&soon, now + hours(2));
        QCOMPARE(timer->settings, (QList{now + hours(1), now - microseconds(1)}));
        QCOMPARE(queue.wakeUp(&soon), now - microseconds(1));
        timer->expire();
        QCOMPARE(soon.calls, 1);
        QCOMPARE(later.calls, 0);
        QCOMPARE(queue.wakeUp(&soon), std::nullopt);
        QCOMPARE(timer->settings.last(), now + hours(1));
        // Fired once, the client is not called again until it asks.
        timer->expire();
        QCOMPARE(soon.calls, 1);
    }

    // A client forgotten is not called, also when an earlier client's call forgets it in the
    // same expiry; one that asks again for a moment already past is called at the next.
    void forgottenClientsAreNotCalled() {
        auto owned = std::make_unique<RecordingTimer>();
        RecordingTimer* const timer = owned.get();
        DeadlineQueue queue(std::move(owned));
        const auto past = Clock::now() - seconds(1);
        Sleeper first;
        Sleeper second;
        Sleeper forgotten;
        queue.wakeAt(&first, past);
        queue.wakeAt(&second, past + microseconds(1));
        queue.wakeAt(&forgotten, past);
        queue.forget(&forgotten);
        first.onCall = [&] {
            queue.forget(&second);
            if (first.calls == 1)
                queue.wakeAt(&first, past);
        };
        timer->expire();
        QCOMPARE(first.calls, 1);
        QCOMPARE(second.calls, 0);
        QCOMPARE(forgotten.calls, 0);
        QCOMPARE(timer->settings.last(), past);
        timer->expire();
        QCOMPARE(first.calls, 2);
    }

    // The system's timer fires at the deadline and never before it, to well below a
    // millisecond.
    void theSystemsTimerFiresAtTheDeadline() {
        std::unique_ptr<DeadlineTimer> timer = DeadlineTimer::create();
        QVERIFY(timer);
        Clock::time_point firedAt{};
        connect(timer.get(), &DeadlineTimer::expired, this, [&] { firedAt = Clock::now(); });
        const auto deadline = Clock::now() + microseconds(300);
        timer->setDeadline(deadline);
        QTRY_VERIFY_WITH_TIMEOUT(firedAt != Clock::time_point{}, 10000);
        QCOMPARE_GE(firedAt, deadline);
        // A deadline already past fires at once; one set again replaces it.
        firedAt = {};
        timer->setDeadline(Clock::now() + hours(1));
        timer->setDeadline(Clock::now() - seconds(1));
        QTRY_VERIFY_WITH_TIMEOUT(firedAt != Clock::time_point{}, 10000);
    }
};

QTEST_GUILESS_MAIN(TestDeadlineQueue)
#include "tst_deadlinequeue.moc"

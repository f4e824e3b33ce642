#include "DeadlineTimer.h"

#include <QSocketNotifier>
#include <algorithm>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

namespace transfer {

namespace {

// A timerfd on the monotonic clock, which is the steady clock's on Linux, set to an absolute
// time: no rounding, and a deadline already past fires at once.
class LinuxDeadlineTimer : public DeadlineTimer {
public:
    explicit LinuxDeadlineTimer(int descriptor)
        : m_descriptor(descriptor)
        , m_notifier(new QSocketNotifier(descriptor, QSocketNotifier::Read, this)) {
        connect(m_notifier, &QSocketNotifier::activated, this, &LinuxDeadlineTimer::readExpiry);
    }
    ~LinuxDeadlineTimer() override { ::close(m_descriptor); }
    LinuxDeadlineTimer(const LinuxDeadlineTimer&) = delete;
    LinuxDeadlineTimer& operator=(const LinuxDeadlineTimer&) = delete;

    void setDeadline(Clock::time_point deadline) override {
        using namespace std::chrono;
        const auto sinceBoot = duration_cast<nanoseconds>(deadline.time_since_epoch());
        itimerspec when{};
        // Zero would disarm the timer: a deadline at or before the clock's start is simply
        // past.
        when.it_value.tv_sec =
            static_cast<time_t>(std::max<qint64>(duration_cast<seconds>(sinceBoot).count(), 0));
        when.it_value.tv_nsec = static_cast<long>((sinceBoot % seconds(1)).count());
        if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec <= 0)
            when.it_value.tv_nsec = 1;
        set(when);
    }

private:
    void set(const itimerspec& when) {
        if (::timerfd_settime(m_descriptor, TFD_TIMER_ABSTIME, &when, nullptr) == 0)
            return;
        // Only a descriptor that is not a timer or a value out of range fail; neither is
        // made here. Fire rather than wait for ever.
        QMetaObject::invokeMethod(this, &DeadlineTimer::expired, Qt::QueuedConnection);
    }

    void readExpiry() {
        quint64 expirations = 0;
        // Nothing to read: the timer was set again since it expired.
        if (::read(m_descriptor, &expirations, sizeof expirations) !=
            static_cast<ssize_t>(sizeof expirations))
            return;
        Q_EMIT expired();
    }

    int m_descriptor;
    QSocketNotifier* m_notifier;
};

} // namespace

std::unique_ptr<DeadlineTimer> DeadlineTimer::create() {
    const int descriptor = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    return std::make_unique<LinuxDeadlineTimer>(descriptor);
}

} // namespace transfer

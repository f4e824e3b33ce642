#include "DeadlineTimer.h"

#include <QTimer>
#include <algorithm>

namespace transfer {

namespace {

// Where the system offers no finer timer: the toolkit's, rounded up to the millisecond.
class QtDeadlineTimer : public DeadlineTimer {
public:
    QtDeadlineTimer() {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &DeadlineTimer::expired);
    }

    void setDeadline(Clock::time_point deadline) override {
        m_timer.start(
            std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()),
                     std::chrono::milliseconds(0)));
    }

private:
    QTimer m_timer;
};

} // namespace

std::unique_ptr<DeadlineTimer> DeadlineTimer::create() {
    return std::make_unique<QtDeadlineTimer>();
}

} // namespace transfer

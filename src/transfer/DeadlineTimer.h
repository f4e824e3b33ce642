#pragma once

#include <QObject>
#include <chrono>
#include <memory>

namespace transfer {

// One deadline on the steady clock, to the microsecond: the toolkit's timers round to
// milliseconds, which is more than a peer's whole quiet on a fast link.
class DeadlineTimer : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    using QObject::QObject;

    // Fires once at `deadline` (at once when it has passed), replacing the deadline set before.
    virtual void setDeadline(Clock::time_point deadline) = 0;

    // The implementation for this system; null when the system has no timer to give (errno
    // tells why).
    static std::unique_ptr<DeadlineTimer> create();

Q_SIGNALS:
    void expired();
};

} // namespace transfer

#include "TextPacing.h"

#include <algorithm>

namespace transfer {

TextPacing::Duration TextPacing::separation(Duration roundTrip) {
    ByteGatherer receiver;
    receiver.setRoundTrip(roundTrip);
    const Duration bounded = std::clamp(roundTrip, Duration::zero(), ByteGatherer::maximumQuiet);
    return receiver.continuation() + bounded + margin;
}

void TextPacing::wrote(Clock::time_point now) {
    m_lastActive = now;
}

TextPacing::Duration TextPacing::wait(Clock::time_point now, bool unacknowledged,
                                      Duration roundTrip) {
    if (!m_lastActive)
        return Duration::zero();
    if (unacknowledged) {
        m_lastActive = std::max(*m_lastActive, now);
        return settleCheck;
    }
    const Clock::time_point due = *m_lastActive + separation(roundTrip);
    return now >= due ? Duration::zero() : std::chrono::duration_cast<Duration>(due - now);
}

} // namespace transfer

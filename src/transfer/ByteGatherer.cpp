#include "ByteGatherer.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace transfer {

// The size term is reckoned in microseconds times bytes before it is divided.
static_assert(ByteGatherer::CapBytes <=
              std::numeric_limits<ByteGatherer::Duration::rep>::max() / 1000);

void ByteGatherer::setRoundTrip(Duration roundTrip) {
    m_roundTrip = std::max(roundTrip, Duration::zero());
}

bool ByteGatherer::arrive(QByteArrayView bytes, Clock::time_point now) {
    if (bytes.isEmpty())
        return true;
    if (bytes.size() > CapBytes - m_text.size()) {
        clear();
        return false;
    }
    if (hasText())
        m_longestGap = std::max(m_longestGap, std::chrono::duration_cast<Duration>(std::max(
                                                  now - m_lastArrival, Clock::duration::zero())));
    // Grow by doubling, never past the cap: a large text is then copied a few times in all
    // rather than at every arrival, and one at the cap fits its block exactly.
    const qsizetype needed = m_text.size() + bytes.size();
    if (needed > m_text.capacity())
        m_text.reserve(std::min(CapBytes, std::max(needed, 2 * m_text.capacity())));
    m_text.append(bytes);
    m_lastArrival = now;
    return true;
}

ByteGatherer::Duration ByteGatherer::quiet() const {
    // Each term is bounded before it is multiplied, so that no measure can overflow it.
    const Duration fromGaps = gapFactor * std::min(m_longestGap, maximumQuiet);
    const Duration fromRoundTrip = roundTripFactor * std::min(m_roundTrip, maximumQuiet);
    const Duration fromSize =
        std::min<Duration>(streamingQuietCap, Duration(std::chrono::milliseconds(1)) *
                                                  m_text.size() / streamingBytesPerMs);
    return std::clamp(std::max({fromGaps, fromRoundTrip, fromSize}), minimumQuiet, maximumQuiet);
}

QByteArray ByteGatherer::take() {
    m_longestGap = Duration::zero();
    return std::exchange(m_text, QByteArray());
}

void ByteGatherer::clear() {
    m_longestGap = Duration::zero();
    m_text = QByteArray();
}

} // namespace transfer

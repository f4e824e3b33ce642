#include "ByteGatherer.h"

#include <algorithm>
#include <utility>

namespace transfer {

bool ByteGatherer::arrive(QByteArrayView bytes, Clock::time_point now) {
    if (bytes.isEmpty())
        return true;
    if (bytes.size() > CapBytes - m_text.size()) {
        clear();
        return false;
    }
    // Grow by doubling, never past the cap: a large text is then copied a few times in all
    // rather than at every arrival, and one at the cap fits its block exactly.
    const qsizetype needed = m_text.size() + bytes.size();
    if (needed > m_text.capacity())
        m_text.reserve(std::min(CapBytes, std::max(needed, 2 * m_text.capacity())));
    m_text.append(bytes);
    m_lastArrival = now;
    return true;
}

std::chrono::milliseconds ByteGatherer::quiet() const {
    return m_text.size() < LongTextBytes ? ShortTextQuiet : LongTextQuiet;
}

QByteArray ByteGatherer::take() {
    return std::exchange(m_text, QByteArray());
}

void ByteGatherer::clear() {
    m_text = QByteArray();
}

} // namespace transfer

#include "ByteGatherer.h"

#include <utility>

namespace transfer {

bool ByteGatherer::arrive(QByteArrayView bytes, Clock::time_point now) {
    if (bytes.isEmpty())
        return true;
    if (bytes.size() > CapBytes - m_text.size()) {
        clear();
        return false;
    }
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

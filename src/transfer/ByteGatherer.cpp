#include "ByteGatherer.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace transfer {

namespace {

ByteGatherer::Duration paceTime(qsizetype bytes) {
    return ByteGatherer::Duration(bytes * 1000 * 1000 / ByteGatherer::slowestPaceBytesPerSecond);
}

ByteGatherer::Duration since(ByteGatherer::Clock::time_point then,
                             ByteGatherer::Clock::time_point now) {
    return std::chrono::duration_cast<ByteGatherer::Duration>(
        std::max(now - then, ByteGatherer::Clock::duration::zero()));
}

} // namespace

void ByteGatherer::setRoundTrip(Duration roundTrip) {
    m_roundTrip = std::max(roundTrip, Duration::zero());
}

void ByteGatherer::observe(const Link& link, Clock::time_point now) {
    if (link.receiveRoundTrip > Duration::zero())
        m_lowestReceiveRoundTrip = m_lowestReceiveRoundTrip > Duration::zero()
                                       ? std::min(m_lowestReceiveRoundTrip, link.receiveRoundTrip)
                                       : link.receiveRoundTrip;
    Duration roundTrip = link.handshakeRoundTrip;
    if (m_lowestReceiveRoundTrip > Duration::zero())
        roundTrip = roundTrip > Duration::zero() ? std::min(roundTrip, m_lowestReceiveRoundTrip)
                                                 : m_lowestReceiveRoundTrip;
    setRoundTrip(roundTrip);
    // Segments that came out of order while no text was held were the next text's first: they
    // count for it once it is read (a new connection's too, whose first bytes may meet a loss
    // before it is accepted).
    if (!holdsText())
        return;
    const quint32 outOfOrder = link.outOfOrderSegments - m_outOfOrderSegments;
    m_outOfOrderSegments = link.outOfOrderSegments;
    if (link.hole)
        m_holeSeen = std::max(m_holeSeen, now);
    if (link.segments == 0) {
        if (link.hole || outOfOrder > 0)
            m_textMetLoss = true;
        return;
    }
    // Counters that wrap still give the right differences.
    m_textSegments += link.segments - m_segments;
    m_segments = link.segments;
    m_textOutOfOrderSegments += outOfOrder;
    m_textMetLoss = m_textOutOfOrderSegments > 0 &&
                    quint64{m_textOutOfOrderSegments} * lossySegmentShare >= m_textSegments;
}

bool ByteGatherer::arrive(QByteArrayView bytes, Clock::time_point now, Clock::time_point arrived) {
    if (bytes.isEmpty())
        return true;
    arrived = std::clamp(arrived, std::min(m_lastArrival, now), now);
    endContinuation(arrived);
    if (bytes.size() > CapBytes - m_text.size() ||
        (holdsText() &&
         since(m_textStart, now) - paceTime(m_text.size() + bytes.size()) > lagAllowance)) {
        clear();
        return false;
    }
    if (m_text.isEmpty()) {
        m_textStart = now;
    } else {
        const auto gap = std::max(since(m_lastRead, now), since(m_lastArrival, arrived));
        Duration& longest = hasText() ? m_longestGap : m_longestBridgedGap;
        longest = std::max(longest, gap);
    }
    // Grow by doubling, never past the cap: a large text is then copied a few times in all
    // rather than at every arrival, and one at the cap fits its block exactly.
    const qsizetype needed = m_text.size() + bytes.size();
    if (needed > m_text.capacity())
        m_text.reserve(std::min(CapBytes, std::max(needed, 2 * m_text.capacity())));
    m_text.append(bytes);
    m_lastArrival = arrived;
    m_lastRead = now;
    return true;
}

ByteGatherer::Duration ByteGatherer::quiet() const {
    // Each term is bounded before it is multiplied, so that no measure can overflow it.
    const Duration fromGaps = std::max(gapFactor * std::min(m_longestGap, maximumQuiet),
                                       std::min(m_longestBridgedGap, maximumQuiet));
    const Duration fromRoundTrip = roundTripFactor * std::min(m_roundTrip, maximumQuiet);
    return std::clamp(std::max(fromGaps, fromRoundTrip), minimumQuiet, maximumQuiet);
}

ByteGatherer::Duration ByteGatherer::continuation() const {
    const Duration window = m_textMetLoss ? recoveryWindow : continuationWindow;
    return std::max(quiet(), window + std::min(m_roundTrip, maximumQuiet));
}

namespace {

// Whether the bytes are whole copies of a shorter unit ("----", "abab"): their shortest
// period, which the prefix function gives in one pass, divides them. A longer text counts as
// one, so that its continuation is kept: a joined text keeps every byte.
bool isRunOfOneUnit(QByteArrayView bytes) {
    const qsizetype size = bytes.size();
    if (size > ByteGatherer::longestJudgedRun)
        return true;
    std::vector<qsizetype> prefix(static_cast<std::size_t>(size), 0);
    for (qsizetype i = 1; i < size; ++i) {
        qsizetype k = prefix[static_cast<std::size_t>(i - 1)];
        while (k > 0 && bytes[i] != bytes[k])
            k = prefix[static_cast<std::size_t>(k - 1)];
        if (bytes[i] == bytes[k])
            ++k;
        prefix[static_cast<std::size_t>(i)] = k;
    }
    const qsizetype period = size - prefix[static_cast<std::size_t>(size - 1)];
    return period < size && size % period == 0;
}

} // namespace

bool ByteGatherer::continuationRepeatsTaken() const {
    if (m_taken == 0 || (m_text.size() - m_taken) % m_taken != 0)
        return false;
    const QByteArrayView taken = QByteArrayView(m_text).first(m_taken);
    for (qsizetype at = m_taken; at < m_text.size(); at += m_taken) {
        if (QByteArrayView(m_text).sliced(at, m_taken) != taken)
            return false;
    }
    return !isRunOfOneUnit(taken);
}

ByteGatherer::Text ByteGatherer::take() {
    if (!hasText())
        return {};
    if (continuationRepeatsTaken()) {
        m_text.truncate(m_taken);
        return {};
    }
    Text text{m_text, m_taken > 0};
    m_taken = m_text.size();
    return text;
}

void ByteGatherer::endContinuation(Clock::time_point now) {
    if (m_taken > 0 && !hasText() && !isOpenToContinuation(now))
        clear();
}

ByteGatherer::Duration ByteGatherer::textAge(Clock::time_point now) const {
    return holdsText() ? since(m_textStart, now) : Duration::zero();
}

ByteGatherer::Duration ByteGatherer::lag(Clock::time_point now) const {
    return holdsText() ? textAge(now) - paceTime(m_text.size()) : Duration::zero();
}

void ByteGatherer::clear() {
    m_longestGap = Duration::zero();
    m_longestBridgedGap = Duration::zero();
    m_taken = 0;
    m_text = QByteArray();
    m_holeSeen = {};
    m_textSegments = 0;
    m_textOutOfOrderSegments = 0;
    m_textMetLoss = false;
}

} // namespace transfer

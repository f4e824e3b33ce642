#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <chrono>

namespace transfer {

// Gathers the bytes of one peer into texts. TCP keeps no boundaries, so a text ends when the
// peer has gone quiet; the quiet grows with the text, so that a short text lands at once and a
// long one that the network paces out stays whole. Knows nothing of sockets or timers: the
// caller tells it when bytes came and asks whether the quiet has been long enough.
class ByteGatherer {
public:
    using Clock = std::chrono::steady_clock;

    // A text this long or longer is likely to be still on its way in several flights.
    static constexpr qsizetype LongTextBytes = 8 * 1024;
    static constexpr std::chrono::milliseconds ShortTextQuiet{2};
    static constexpr std::chrono::milliseconds LongTextQuiet{25};
    // More than this without a pause is not a text: the peer is dropped.
    static constexpr qsizetype CapBytes = 64 * 1024 * 1024;

    // Adds bytes that came at `now`. False when they would pass the cap; every gathered byte
    // is then dropped.
    bool arrive(QByteArrayView bytes, Clock::time_point now);

    bool hasText() const { return !m_text.isEmpty(); }
    qsizetype size() const { return m_text.size(); }

    // How long a quiet ends the text gathered so far.
    std::chrono::milliseconds quiet() const;
    // When the text ends unless more bytes come first.
    Clock::time_point deadline() const { return m_lastArrival + quiet(); }
    bool isQuiet(Clock::time_point now) const { return hasText() && now >= deadline(); }

    // Hands over every gathered byte and starts a new text.
    QByteArray take();
    void clear();

private:
    QByteArray m_text;
    Clock::time_point m_lastArrival{};
};

} // namespace transfer

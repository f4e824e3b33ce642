#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <chrono>

namespace transfer {

// Gathers the bytes of one peer into texts. TCP keeps no boundaries, so a text ends when the
// peer has gone quiet for longer than its link makes it pause within a text. That quiet is
// learned from the connection: from its round trip, which paces every sender, from the
// longest pause seen so far in the text under way, and from how much of it has come. So a
// small text on a fast link ends within a few milliseconds, one that a slow link paces out
// stays whole, and so does a large one whose sender loses the processor for a moment. Knows
// nothing of sockets or timers: the caller tells it when bytes came and asks whether the quiet
// has been long enough.
class ByteGatherer {
public:
    using Clock = std::chrono::steady_clock;
    using Duration = std::chrono::microseconds;

    // Never shorter, since even on loopback one write of the sender may reach us in pieces;
    // and no longer, so that a text on a fast link lands at once.
    static constexpr Duration minimumQuiet{1000};
    // Never longer: a peer silent for this long has ended its text, however slow its link.
    static constexpr Duration maximumQuiet{1000 * 1000};
    // Within one text a sender pauses for up to a round trip while it waits for
    // acknowledgements, and longer to resend what was lost: a tail-loss probe after two round
    // trips, a retransmission time-out after 200 ms or more, five round trips of a link with
    // 20 ms each way.
    static constexpr int roundTripFactor = 8;
    // A pause seen in the text under way may come again, and somewhat longer.
    static constexpr int gapFactor = 4;
    // A sender still streaming a large text pauses whenever a busy machine takes its processor
    // away, for 10-20 ms, whatever its link: so each this many bytes gathered lengthen the
    // quiet by a millisecond. No slower, so that 1 MiB waits 16 ms and still lands in a few
    // times what its transfer takes, and 64 KiB waits no more than the minimum.
    static constexpr qsizetype streamingBytesPerMs = 64 * 1024;
    // The size term grows no further: a quiet this long has never cut a text on loopback.
    static constexpr Duration streamingQuietCap{25 * 1000};
    // More than this without a pause is not a text: the peer is dropped.
    static constexpr qsizetype CapBytes = 64 * 1024 * 1024;

    // The connection's round-trip time as the system measured it; zero when it is unknown.
    void setRoundTrip(Duration roundTrip);

    // Adds bytes that came at `now`. False when they would pass the cap; every gathered byte
    // is then dropped.
    bool arrive(QByteArrayView bytes, Clock::time_point now);

    bool hasText() const { return !m_text.isEmpty(); }
    qsizetype size() const { return m_text.size(); }

    // How long a quiet ends the text gathered so far: the largest of roundTripFactor round
    // trips, gapFactor times the longest pause between its arrivals and a millisecond for
    // each streamingBytesPerMs gathered (at most streamingQuietCap), kept between
    // minimumQuiet and maximumQuiet. It never shrinks while the text grows.
    Duration quiet() const;
    // When the text ends unless more bytes come first.
    Clock::time_point deadline() const { return m_lastArrival + quiet(); }
    bool isQuiet(Clock::time_point now) const { return hasText() && now >= deadline(); }

    // Hands over every gathered byte and starts a new text.
    QByteArray take();
    void clear();

private:
    QByteArray m_text;
    Clock::time_point m_lastArrival{};
    Duration m_longestGap{0};
    Duration m_roundTrip{0};
};

} // namespace transfer

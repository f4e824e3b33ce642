#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <algorithm>
#include <chrono>

namespace transfer {

// Gathers the bytes of one peer into texts. TCP keeps no boundaries, so a text ends when the
// peer has gone quiet for longer than its link makes it pause within a text. That quiet is
// learned from the connection: from its round trip, which paces every sender, and from the
// longest pause seen so far in the text under way. So a small text on a fast link ends within
// a few milliseconds and one that a slow link paces out stays whole; a large one whose sender
// loses the processor for a moment is taken in part and then continued, as below.
//
// A quiet may still be a pause of the sender's (a busy machine, a wireless link, a text
// written in several calls). So a text taken at its quiet stays open to continuation for a
// while: bytes that come within that while extend it, and the next take hands over the whole
// text, to replace the one taken before. Where a pause and the gap between two texts cannot be
// told apart, the texts are joined: a joined text keeps every byte, a cut one loses its head,
// since its tail replaces it.
//
// Knows nothing of sockets or timers: the caller tells it when bytes came and asks whether the
// quiet has been long enough.
class ByteGatherer {
public:
    // The longest text whose shape is judged when its continuation only copies it: a longer
    // one counts as a run of one unit, and its continuation is kept.
    static constexpr qsizetype longestJudgedRun = 1024 * 1024;
    using Clock = std::chrono::steady_clock;
    using Duration = std::chrono::microseconds;

    // Never shorter, for a connection whose round trip is not known yet. A loopback's round
    // trip is some 20 µs, so its quiet is a little longer than this; a write that reaches us
    // in pieces all the same is continued (see below).
    static constexpr Duration minimumQuiet{100};
    // Never longer: a peer silent for this long has ended its text, however slow its link.
    static constexpr Duration maximumQuiet{1000 * 1000};
    // Within one text a sender pauses for up to a round trip while it waits for
    // acknowledgements, and longer to resend what was lost: a tail-loss probe after two round
    // trips, a retransmission time-out after 200 ms or more, five round trips of a link with
    // 20 ms each way.
    static constexpr int roundTripFactor = 8;
    // A pause seen in the text under way may come again, and somewhat longer. A pause that a
    // continuation bridged counts once: the rest of that text then comes in a take or two
    // rather than in one for each piece, and its end is not held back for long.
    static constexpr int gapFactor = 4;
    // More than this without a pause is not a text: the peer is dropped.
    static constexpr qsizetype CapBytes = 64 * 1024 * 1024;
    // A text is not kept open for ever: past the start allowance, it must have come at least
    // at the slowest pace, or it is no text (a peer that trickles to hold its connection) and
    // the peer is dropped. A text at the cap so paced stays open for 70 minutes at most; a
    // text of that size over a link of 128 kbit/s still arrives whole.
    static constexpr Duration lagAllowance{60 * 1000 * 1000};
    static constexpr qsizetype slowestPaceBytesPerSecond = 16 * 1024;
    // A text taken stays open to continuation this long after its last bytes, and a round trip
    // longer, since a link's delay varies by about that much: a sender that pauses for up to
    // 100 ms still continues its text, and texts written 150 ms or more apart (a quick double
    // press of the key) stay two.
    static constexpr Duration continuationWindow{125 * 1000};

    // A text whose link has lost segments stays open to continuation this long: a segment
    // lost at the end of what was sent shows no hole, and its sender resends it only after a
    // time-out, doubled each time the resent segment is lost again. This waits for the fourth
    // resend: on Linux (200 ms at least) 3.0 s in all, on Windows (300 ms) 4.5 s. Where a link
    // loses 15 % of the segments, four resends in a row are lost once in 2,000 time-outs (three,
    // which outlasted 3 s, once in 300). The price: a text copied this soon after one that
    // met a loss is joined to it.
    static constexpr Duration recoveryWindow{6500 * 1000};
    // A link loses segments, for the recovery window, once at least one in this many of a
    // text's segments came out of order. Below that share a lost tail whose tail-loss probe is
    // lost too outlasts the continuationWindow less than once in 2,000 texts, as rare as a
    // tail the recovery window misses; and a receiver's own drop under load (one in hundreds
    // of loopback's large segments, resent at once) does not join the next text to this one.
    static constexpr quint32 lossySegmentShare = 50;

    // What the system tells of the connection when asked.
    struct Link {
        // Measured while the connection was made: we never write to a peer, so it stays so.
        Duration handshakeRoundTrip{0};
        // The receiver's own estimate from the bytes that come; zero until it has one. It
        // counts a pause of the peer's between texts in as if it were a round trip, so it is
        // far too high after one (after 3 s: 375 ms on loopback).
        Duration receiveRoundTrip{0};
        // How many segments have come out of order since the connection began.
        quint32 outOfOrderSegments = 0;
        // Segments wait beyond a hole: one before them was lost and is being resent.
        bool hole = false;
        // How many segments have come since the connection began; zero where the system does
        // not count out-of-order ones: any of those, or a hole, then counts as a loss.
        quint32 segments = 0;
    };

    // What take() hands over.
    struct Text {
        QByteArray bytes;
        // The bytes extend the text taken before, which they replace as a whole.
        bool extendsPrevious = false;
    };

    // The connection's round-trip time as the system measured it; zero when it is unknown.
    void setRoundTrip(Duration roundTrip);
    // Learns what the system tells of the connection at `now`. The round trip is the lowest
    // the system has measured: the handshake's may have met a spike, and the receiver's own
    // estimate is high after every pause between texts. While segments wait beyond a hole,
    // the sender is recovering a loss: that is no quiet, and the quiet counts from the last
    // time a hole was seen. A text whose link loses segments (a lossySegmentShare of them came
    // out of order) stays open to continuation for the recoveryWindow at least.
    void observe(const Link& link, Clock::time_point now);

    // Adds bytes read at `now` that came at `arrived`: to the text taken before while it was
    // open to continuation when they came, else to a new text. A program busy for a while
    // reads late, and only the arrival tells whether the peer went on in time; it is kept
    // between the arrival of the bytes before and `now`. A pause is learned as the longer of
    // the two, so that a busy spell never makes the quiet shorter than the reads show it.
    // False when the text would pass the cap or lag behind the slowest pace by more than the
    // allowance; every gathered byte is then dropped.
    bool arrive(QByteArrayView bytes, Clock::time_point now, Clock::time_point arrived);
    // Adds bytes that came as they are read.
    bool arrive(QByteArrayView bytes, Clock::time_point now) { return arrive(bytes, now, now); }

    // Whether bytes wait to be taken.
    bool hasText() const { return m_text.size() > m_taken; }
    // The bytes of the text under way, those taken before it was continued included.
    qsizetype size() const { return m_text.size(); }

    // How long a quiet ends the text gathered so far: the larger of roundTripFactor round
    // trips and gapFactor times the longest pause between its arrivals (once, for a pause
    // across a take), kept between minimumQuiet and maximumQuiet. It never shrinks while the
    // text grows. Nothing waits for the size: a large text whose busy sender stops for a
    // moment is taken in part and continued, not cut.
    Duration quiet() const;
    // When the text ends unless more bytes come first.
    Clock::time_point deadline() const { return lastSign() + quiet(); }
    bool isQuiet(Clock::time_point now) const { return hasText() && now >= deadline(); }

    // Hands over the whole text gathered so far; it stays open to continuation. A continuation
    // that is nothing but copies of the text taken is a repeat, not the rest of it: a held key
    // on a Windows peer sends the text once for each key repeat. The copies are dropped and
    // nothing is handed over (empty bytes); the text stays open, so that later copies go too.
    // A text that is itself a run of one unit ("----", "abab") is continued all the same: a
    // row of one character cut at a segment bound or at a pause of its sender is far likelier
    // than a copy of such a row held down, and a joined text keeps every byte.
    Text take();

    // How long after its last bytes a text taken stays open to continuation: the
    // continuationWindow and a round trip, or the quiet where that is longer.
    Duration continuation() const;
    Clock::time_point continuationDeadline() const { return lastSign() + continuation(); }
    // When a text taken would end its continuation had its link lost nothing: past it, only a
    // resent tail may still come, which is rare.
    Clock::time_point settledDeadline() const {
        return lastSign() +
               std::max(quiet(), continuationWindow + std::min(m_roundTrip, maximumQuiet));
    }
    // A text has been taken, nothing since, and more bytes at `now` would extend it.
    bool isOpenToContinuation(Clock::time_point now) const {
        return m_taken > 0 && !hasText() && now < continuationDeadline();
    }
    // Once the continuation is over, lets go of the text taken: the next bytes start a new
    // one. The caller need not call it in time; arrive() judges by the times alone.
    void endContinuation(Clock::time_point now);

    // Drops every byte, the text open to continuation too.
    void clear();

    // Whether a text is under way or open to continuation.
    bool holdsText() const { return !m_text.isEmpty(); }
    // How long ago that text's first bytes came (its parts taken before included); zero
    // without one.
    Duration textAge(Clock::time_point now) const;
    // How far that text is behind the slowest pace: its age less the time its bytes take at
    // that pace. Negative while it comes faster; zero without a text.
    Duration lag(Clock::time_point now) const;
    // When bytes last came, or the clock's epoch before any.
    Clock::time_point lastArrival() const { return m_lastArrival; }

private:
    // When the peer last showed it was still sending: bytes came, or a hole waited.
    Clock::time_point lastSign() const { return std::max(m_lastArrival, m_holeSeen); }
    // The bytes since the take are copies, one or more, of the text taken, which is no run.
    bool continuationRepeatsTaken() const;

    // The text under way, of which the first m_taken bytes have been taken.
    QByteArray m_text;
    qsizetype m_taken = 0;
    Clock::time_point m_textStart{};
    Clock::time_point m_lastArrival{};
    // When the bytes that came last were read.
    Clock::time_point m_lastRead{};
    Duration m_longestGap{0};
    // The longest pause between a take and bytes that continued its text.
    Duration m_longestBridgedGap{0};
    Duration m_roundTrip{0};
    // The lowest estimate of the receiver's seen on the connection; zero before any.
    Duration m_lowestReceiveRoundTrip{0};
    quint32 m_outOfOrderSegments = 0;
    quint32 m_segments = 0;
    // Segments of the text under way, and those of them that came out of order.
    quint32 m_textSegments = 0;
    quint32 m_textOutOfOrderSegments = 0;
    // When a hole was last seen in the text under way, or the clock's epoch.
    Clock::time_point m_holeSeen{};
    // The link of the text under way loses segments.
    bool m_textMetLoss = false;
};

} // namespace transfer

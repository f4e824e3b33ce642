#pragma once

#include "ByteGatherer.h"

#include <optional>

namespace transfer {

// When the next text may go on a raw connection. A receiver finds where a text ends by the
// quiet after it, and bytes that come within its continuation of the text before extend that
// text (ByteGatherer): two texts written close together land as one. So the texts on one
// connection go at least a receiver's continuation apart (as a ByteGatherer with the same round
// trip reckons it), counted from when the last bytes of the one before were seen
// unacknowledged; with a round trip more for the link's delay varying, and a margin for the
// timers of both ends. A receiver that saw long pauses within the text before may wait
// longer still: the sender cannot know of those.
//
// Knows nothing of sockets or timers: the caller tells it the times and what the socket
// reports.
class TextPacing {
public:
    using Clock = ByteGatherer::Clock;
    using Duration = ByteGatherer::Duration;

    static constexpr Duration margin{25 * 1000};
    // How soon a connection with bytes still unacknowledged is asked again.
    static constexpr Duration settleCheck{5 * 1000};

    // How far apart two texts go on a link with this round trip.
    static Duration separation(Duration roundTrip);

    // A text was handed to the connection at `now`.
    void wrote(Clock::time_point now);
    // How long a text waits at `now` before it may be written: zero when it may go now.
    // `unacknowledged`: the peer has not yet acknowledged every byte written, so the text
    // before is still arriving.
    Duration wait(Clock::time_point now, bool unacknowledged, Duration roundTrip);
    // A new connection: its first text goes at once.
    void reset() { m_lastActive.reset(); }

private:
    // When the text before was last known to be still arriving; none before the first text.
    std::optional<Clock::time_point> m_lastActive;
};

} // namespace transfer

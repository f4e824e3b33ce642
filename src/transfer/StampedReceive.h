#pragma once

#include "ByteGatherer.h"

#include <optional>
#include <span>
#include <sys/types.h>

namespace transfer {

// Reads a peer's bytes with the time the system took them in. A program busy for a while reads
// late, and its read time would stretch the peer's pauses by as much.

// Asks the system to stamp what comes for the descriptor; without it, reads carry no stamp.
void stampArrivals(int descriptor);

struct StampedRead {
    // What recv() gives: the bytes read, 0 at the end of the stream, -1 with errno set.
    ssize_t got = -1;
    // When the last of the bytes read came in. The system keeps one stamp for bytes that
    // waited together, the latest, so the earlier of them may have come sooner.
    std::optional<ByteGatherer::Clock::time_point> arrived;
};
StampedRead receiveStamped(int descriptor, std::span<char> buffer);

} // namespace transfer

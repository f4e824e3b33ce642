// The peer byte gatherer on arbitrary chunking, pauses, round trips and closes. The input is
// a script: each step's first byte chooses what happens (bytes arrive, time passes, the
// connection's round trip is measured, the peer closes) and how much. Whatever the script,
// every byte that arrived comes out once, in order, in texts that are never empty, unless the
// peer passed the cap; a text ends exactly when it has been quiet for as long as its link and
// its size ask: never before, and never later once its owner's timer asks; and that quiet
// never shrinks while the text grows on the same round trip.
#include "transfer/ByteGatherer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using transfer::ByteGatherer;
using Duration = ByteGatherer::Duration;

namespace {

void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

// What the gatherer must have learned of the text under way, kept apart from it.
struct Link {
    Duration roundTrip{0};
    Duration longestGap{0};
    ByteGatherer::Clock::time_point lastArrival{};
    int64_t textBytes = 0;

    Duration quiet() const {
        const auto bounded = [](Duration d) { return std::min(d, ByteGatherer::maximumQuiet); };
        const Duration fromSize =
            std::min(ByteGatherer::streamingQuietCap,
                     Duration(textBytes * 1000 / int64_t{ByteGatherer::streamingBytesPerMs}));
        return std::clamp(std::max({ByteGatherer::gapFactor * bounded(longestGap),
                                    ByteGatherer::roundTripFactor * bounded(roundTrip), fromSize}),
                          ByteGatherer::minimumQuiet, ByteGatherer::maximumQuiet);
    }
    void endText() {
        longestGap = Duration::zero();
        textBytes = 0;
    }
};

// 1 µs to 65 ms, finely at the short end, where the quiet starts.
Duration pause(size_t amount) {
    return Duration(static_cast<int64_t>((amount & 0x0F) + 1) << (4 * (amount >> 4)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteGatherer gatherer;
    Link link;
    ByteGatherer::Clock::time_point now{};
    QByteArray arrived;   // what the peer sent since the last cap drop
    QByteArray delivered; // what came out as texts since then
    auto deliver = [&] {
        const QByteArray text = gatherer.take();
        check(!text.isEmpty());
        delivered += text;
        check(!gatherer.hasText());
        link.endText();
        // Delivered bytes are always a prefix of what arrived.
        check(arrived.startsWith(delivered));
    };

    size_t at = 0;
    while (at < size) {
        const uint8_t step = data[at++];
        const size_t amount = step & 0x3F;
        switch (step >> 6) {
        case 0:
        case 1: { // bytes arrive; a run of the same byte stands for a large chunk
            const size_t length = std::min(amount * (step >> 6 ? 4096 : 1), size_t{1} << 20);
            QByteArray chunk;
            if (step >> 6) {
                chunk.fill(at < size ? char(data[at]) : 'x', qsizetype(length));
            } else {
                const size_t n = std::min(length, size - at);
                chunk = QByteArray(reinterpret_cast<const char*>(data + at), qsizetype(n));
                at += n;
            }
            const bool continues = gatherer.hasText();
            const Duration quietBefore = gatherer.quiet();
            if (gatherer.arrive(chunk, now)) {
                if (!chunk.isEmpty()) {
                    if (continues)
                        link.longestGap =
                            std::max(link.longestGap,
                                     std::chrono::duration_cast<Duration>(now - link.lastArrival));
                    link.lastArrival = now;
                    link.textBytes += chunk.size();
                    check(!continues || gatherer.quiet() >= quietBefore);
                }
                arrived += chunk;
                check(gatherer.size() == link.textBytes);
                check(gatherer.size() <= ByteGatherer::CapBytes);
            } else {
                check(!gatherer.hasText());
                link.endText();
                arrived.clear();
                delivered.clear();
            }
            break;
        }
        case 2: { // time passes; the owner's timer then asks
            now += pause(amount);
            if (!gatherer.hasText()) {
                check(!gatherer.isQuiet(now));
                break;
            }
            const Duration quiet = link.quiet();
            check(gatherer.quiet() == quiet);
            check(gatherer.deadline() == link.lastArrival + quiet);
            const bool quietEnough = now - link.lastArrival >= quiet;
            check(gatherer.isQuiet(now) == quietEnough);
            if (quietEnough)
                deliver();
            break;
        }
        default:
            if (amount >= 32) { // the round trip is measured: 0 µs to about half an hour
                link.roundTrip = Duration((int64_t{1} << (amount - 32)) - 1);
                gatherer.setRoundTrip(link.roundTrip);
                break;
            }
            // the peer closes: what is gathered is delivered at once
            if (gatherer.hasText())
                deliver();
            check(delivered == arrived);
            break;
        }
    }
    return 0;
}

// The peer byte gatherer on arbitrary chunking, pauses, round trips and closes. The input is
// a script: each step's first byte chooses what happens (bytes arrive, time passes, the
// connection's round trip is measured, the system tells of losses and holes, the program is
// busy and reads the next bytes late, the peer closes)
// and how much. Whatever the script, every byte that arrived comes out once, in order, in texts
// that are never empty, unless the peer passed the cap or the bytes only repeated the text
// before (a held key); a text taken again while open to continuation is the one before with
// more at its end; a text ends exactly when it has been quiet for as long as its link and its
// pauses ask (a hole under recovery is no quiet): never before, and never later once its
// owner's timer asks; that quiet never shrinks while the text grows on the same round trip;
// and bytes continue the text taken last exactly while its continuation lasts.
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

Duration bounded(Duration d) {
    return std::min(d, ByteGatherer::maximumQuiet);
}

// What the gatherer must have learned of the text under way, kept apart from it.
struct Link {
    Duration roundTrip{0};
    Duration longestGap{0};
    Duration longestBridgedGap{0};
    ByteGatherer::Clock::time_point lastArrival{};
    ByteGatherer::Clock::time_point lastRead{};
    // What the system told: the lowest receiver estimate, the out-of-order count, when a
    // hole was last seen in the text under way, and whether that text met a loss.
    Duration lowestReceive{0};
    quint32 outOfOrder = 0;
    // The count as the gatherer last took it in, while it held a text: segments out of order
    // while none is held belong to the next.
    quint32 outOfOrderSeen = 0;
    ByteGatherer::Clock::time_point holeSeen{};
    bool metLoss = false;
    int64_t textBytes = 0;
    int64_t taken = 0;

    bool hasText() const { return textBytes > taken; }
    Duration quiet() const {
        const Duration fromGaps =
            std::max(ByteGatherer::gapFactor * bounded(longestGap), bounded(longestBridgedGap));
        return std::clamp(std::max(fromGaps, ByteGatherer::roundTripFactor * bounded(roundTrip)),
                          ByteGatherer::minimumQuiet, ByteGatherer::maximumQuiet);
    }
    ByteGatherer::Clock::time_point lastSign() const { return std::max(lastArrival, holeSeen); }
    Duration continuation() const {
        const Duration window =
            metLoss ? ByteGatherer::recoveryWindow : ByteGatherer::continuationWindow;
        return std::max(quiet(), window + bounded(roundTrip));
    }
    bool continues(ByteGatherer::Clock::time_point now) const {
        return taken > 0 && !hasText() && now < lastSign() + continuation();
    }
    void endText() {
        holeSeen = {};
        metLoss = false;
        longestGap = Duration::zero();
        longestBridgedGap = Duration::zero();
        textBytes = 0;
        taken = 0;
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
    // How long before their read the next bytes came.
    Duration lateness{0};
    QByteArray arrived;   // what the peer sent since the last cap drop
    QByteArray completed; // the texts since then that can no longer be extended
    QByteArray current;   // the text taken last, as it stands
    const auto closeText = [&] {
        completed += current;
        current.clear();
        link.endText();
    };
    // Bytes since the take that are only copies of a text taken, which is no run of a shorter
    // unit, repeat it (a held key): they are dropped, and nothing is handed over.
    const auto repeatsCurrent = [&] {
        const int64_t since = link.textBytes - link.taken;
        if (link.taken == 0 || since % link.taken != 0)
            return false;
        for (int64_t at = link.taken; at < link.textBytes; at += link.taken) {
            if (QByteArrayView(arrived).last(link.textBytes).sliced(at, link.taken) != current)
                return false;
        }
        if (link.taken > ByteGatherer::longestJudgedRun)
            return false;
        for (int64_t unit = 1; unit < link.taken; ++unit) {
            if (link.taken % unit == 0 &&
                current == current.first(unit).repeated(static_cast<qsizetype>(link.taken / unit)))
                return false;
        }
        return true;
    };
    auto deliver = [&] {
        if (repeatsCurrent()) {
            check(gatherer.take().bytes.isEmpty());
            arrived.chop(link.textBytes - link.taken);
            link.textBytes = link.taken;
            check(!gatherer.hasText() && gatherer.size() == link.textBytes);
            return;
        }
        const ByteGatherer::Text text = gatherer.take();
        check(!text.bytes.isEmpty());
        check(text.extendsPrevious == (link.taken > 0));
        // A continued text is the one taken before with more after it.
        check(text.bytes.size() > current.size() && text.bytes.startsWith(current));
        check(text.extendsPrevious || current.isEmpty());
        current = text.bytes;
        check(text.bytes.size() == link.textBytes);
        link.taken = link.textBytes;
        check(!gatherer.hasText());
        // Delivered bytes are always a prefix of what arrived.
        check(arrived.startsWith(completed + current));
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
            // Bytes read late came when the system stamped them, never before those before.
            const auto arrivedAt = std::max(now - lateness, std::min(link.lastArrival, now));
            if (!chunk.isEmpty())
                lateness = Duration::zero();
            if (!chunk.isEmpty() && link.taken > 0 && !link.hasText() && !link.continues(arrivedAt))
                closeText();
            const bool continues = link.textBytes > 0;
            const Duration quietBefore = gatherer.quiet();
            if (gatherer.arrive(chunk, now, arrivedAt)) {
                if (!chunk.isEmpty()) {
                    if (continues) {
                        Duration& longest =
                            link.hasText() ? link.longestGap : link.longestBridgedGap;
                        longest = std::max(
                            {longest, std::chrono::duration_cast<Duration>(now - link.lastRead),
                             std::chrono::duration_cast<Duration>(arrivedAt - link.lastArrival)});
                    }
                    link.lastArrival = arrivedAt;
                    link.lastRead = now;
                    link.textBytes += chunk.size();
                    check(!continues || gatherer.quiet() >= quietBefore);
                }
                arrived += chunk;
                check(gatherer.size() == link.textBytes);
                check(gatherer.size() <= ByteGatherer::CapBytes);
            } else {
                check(!gatherer.hasText() && gatherer.size() == 0);
                link.endText();
                arrived.clear();
                completed.clear();
                current.clear();
            }
            break;
        }
        case 2: { // time passes; the owner's timer then asks
            now += pause(amount);
            if (!gatherer.hasText()) {
                check(!gatherer.isQuiet(now));
                check(gatherer.isOpenToContinuation(now) == link.continues(now));
                // The owner's timer lets go of a text whose continuation is over, or it is
                // late and the next bytes find out by their time alone.
                if (amount & 1) {
                    gatherer.endContinuation(now);
                    if (link.taken > 0 && !link.continues(now)) {
                        closeText();
                        check(gatherer.size() == 0);
                    }
                }
                check(gatherer.size() == link.textBytes);
                break;
            }
            const Duration quiet = link.quiet();
            check(gatherer.quiet() == quiet);
            check(gatherer.deadline() == link.lastSign() + quiet);
            const bool quietEnough = now - link.lastSign() >= quiet;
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
            if (amount >= 16) { // the system is asked: a receiver estimate, losses, a hole
                const Duration estimate((amount & 12) != 0 ? int64_t{1} << (4 * (amount >> 2 & 3))
                                                           : 0);
                const bool hole = (amount & 1) != 0;
                const bool outOfOrder = (amount & 2) != 0;
                link.outOfOrder += outOfOrder ? 1 : 0;
                // No segment count: any sign of a loss counts, as the model has it.
                gatherer.observe({link.roundTrip, estimate, link.outOfOrder, hole, 0}, now);
                if (estimate > Duration::zero())
                    link.lowestReceive = link.lowestReceive > Duration::zero()
                                             ? std::min(link.lowestReceive, estimate)
                                             : estimate;
                if (link.lowestReceive > Duration::zero())
                    link.roundTrip = link.roundTrip > Duration::zero()
                                         ? std::min(link.roundTrip, link.lowestReceive)
                                         : link.lowestReceive;
                if (link.textBytes > 0) {
                    if (hole)
                        link.holeSeen = std::max(link.holeSeen, now);
                    link.metLoss = link.metLoss || hole || link.outOfOrder != link.outOfOrderSeen;
                    link.outOfOrderSeen = link.outOfOrder;
                }
                check(gatherer.quiet() == link.quiet());
                check(gatherer.isOpenToContinuation(now) == link.continues(now));
                break;
            }
            if (amount >= 8) { // the program is busy: the next bytes are read late
                lateness = pause((amount - 8) << 3);
                break;
            }
            // the peer closes: what is gathered is delivered at once
            if (gatherer.hasText())
                deliver();
            check(completed + current == arrived);
            break;
        }
    }
    return 0;
}

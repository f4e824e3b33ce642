// The peer byte gatherer on arbitrary chunking, pauses and closes. The input is a script:
// each step's first byte chooses what happens (bytes arrive, time passes, the peer closes) and
// how much. Whatever the script, every byte that arrived comes out once, in order, in texts
// that are never empty, unless the peer passed the cap; and no text ends before its quiet.
#include "transfer/ByteGatherer.h"

#include <cstddef>
#include <cstdint>

using transfer::ByteGatherer;

namespace {

void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteGatherer gatherer;
    ByteGatherer::Clock::time_point now{};
    QByteArray arrived;   // what the peer sent since the last cap drop
    QByteArray delivered; // what came out as texts since then
    auto deliver = [&] {
        const QByteArray text = gatherer.take();
        check(!text.isEmpty());
        delivered += text;
        check(!gatherer.hasText());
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
            if (gatherer.arrive(chunk, now)) {
                arrived += chunk;
                check(gatherer.size() <= ByteGatherer::CapBytes);
            } else {
                check(!gatherer.hasText());
                arrived.clear();
                delivered.clear();
            }
            break;
        }
        case 2: { // time passes, in milliseconds; the owner's timer then asks
            const bool wasQuietEarlier = gatherer.isQuiet(now);
            now += std::chrono::milliseconds(amount);
            if (gatherer.isQuiet(now)) {
                check(now >= gatherer.deadline());
                deliver();
            } else {
                check(!wasQuietEarlier);
            }
            break;
        }
        default: // the peer closes: what is gathered is delivered at once
            if (gatherer.hasText())
                deliver();
            check(delivered == arrived);
            break;
        }
    }
    return 0;
}

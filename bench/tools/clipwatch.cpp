// lemora-clipwatch: reports every new owner of the clipboard, and by default reads its text.
//
//   lemora-clipwatch [--count] [--target ATOM]
//
// Prints "ready" once it is subscribed, then one line per new owner (without --count, owners
// that were already replaced when reading begins are passed over):
//   owner <seen>                               with --count: the text is not read
//   text <seen> <done> <size> <crc32> <head>   the text read whole; head is its first bytes
//   fail <seen> <done>                         the owner refused or did not answer
// Times are CLOCK_MONOTONIC nanoseconds (Python's time.monotonic_ns()); crc32 and head are
// hexadecimal.
#include "ClipboardWatch.h"
#include "Crc32.h"
#include "Monotonic.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace {

constexpr std::size_t headBytes = 16;
constexpr std::chrono::milliseconds readTimeout{30000};

std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        out += digits[value >> 4];
        out += digits[value & 0xF];
    }
    return out.empty() ? "-" : out;
}

} // namespace

int main(int argc, char* argv[]) {
    bool countOnly = false;
    std::string target = "UTF8_STRING";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--count") == 0) {
            countOnly = true;
        } else if (std::strcmp(argv[i], "--target") == 0 && i + 1 < argc) {
            target = argv[++i];
        } else {
            static_cast<void>(
                std::fprintf(stderr, "usage: %s [--count] [--target ATOM]\n", argv[0]));
            return 2;
        }
    }
    try {
        ClipboardWatch watch(target);
        std::printf("ready\n");
        // A line the bench never reads is a measurement lost: stop rather than go on.
        if (std::fflush(stdout) != 0)
            return 1;
        // Counting sees every owner; reading reads only the newest of those already announced,
        // so an owner that replaces its text at every read is not read once per change.
        while (countOnly ? watch.waitForNewOwner() : watch.waitForLatestOwner()) {
            const long long seen = monotonicNs();
            if (countOnly) {
                std::printf("owner %lld\n", seen);
            } else if (const std::optional<std::string> text = watch.readText(readTimeout)) {
                const long long done = monotonicNs();
                std::printf("text %lld %lld %zu %08x %s\n", seen, done, text->size(), crc32(*text),
                            hex(std::string_view(*text).substr(0, headBytes)).c_str());
            } else {
                std::printf("fail %lld %lld\n", seen, monotonicNs());
            }
            if (std::fflush(stdout) != 0)
                return 1;
        }
    } catch (const std::exception& error) {
        static_cast<void>(std::fprintf(stderr, "lemora-clipwatch: %s\n", error.what()));
        return 1;
    }
    return 0;
}

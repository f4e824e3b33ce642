#pragma once

#include <ctime>

// CLOCK_MONOTONIC in nanoseconds, the clock of Python's time.monotonic_ns(): the benchmark
// puts the tools' times and its own on one line.
inline long long monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

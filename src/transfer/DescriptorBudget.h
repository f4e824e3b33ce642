#pragma once

#include <chrono>

namespace transfer {

// How many peers the listener may hold so that the rest of the program keeps descriptors of
// its own: a font to draw a box with, a connection to send on, the settings files. The peers
// may take what the process's limit of open files leaves once the program's own descriptors
// and a reserve are set aside. The program's own are counted when listening begins, again
// at most once a second while the peers come near the budget, and at once when the system
// runs short.
class DescriptorBudget {
public:
    // Set aside for the program beyond what it held at the start, at most a quarter of the
    // limit: a box, a send and a settings write at once need about a dozen.
    static constexpr int reserveCap = 64;

    // Counts the descriptors the process holds now, but for the `peers` held, as the
    // program's own.
    void measure(int peers);
    // Whether one more peer may be held beside `peers`; `newest` is its descriptor where it
    // has one already (the system gives the lowest free number, so every one below it is
    // taken), else -1. Reads the current limit each time.
    bool allows(int peers, int newest = -1);

    static int reserveFor(int limit);

private:
    int m_programOwn = 0;
    std::chrono::steady_clock::time_point m_measured{};
};

} // namespace transfer

#include "DescriptorBudget.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/resource.h>

namespace transfer {

namespace {

int openFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 1 << 20;
    return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
}

} // namespace

void DescriptorBudget::measure(int peers) {
    m_measured = std::chrono::steady_clock::now();
    DIR* const open = ::opendir("/proc/self/fd");
    if (open == nullptr) {
        // No descriptor left to count with: every one is taken.
        if (errno == EMFILE)
            m_programOwn = std::max(openFileLimit() - peers, 0);
        return;
    }
    int count = 0;
    while (const dirent* entry = ::readdir(open)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    ::closedir(open);
    // The folder's own descriptor was counted and is closed again.
    m_programOwn = std::max(count - 1 - peers, 0);
}

bool DescriptorBudget::allows(int peers, int newest) {
    constexpr auto remeasureAfter = std::chrono::seconds(1);
    const int limit = openFileLimit();
    const int reserve = reserveFor(limit);
    if (m_programOwn + peers + 1 > limit - 2 * reserve &&
        std::chrono::steady_clock::now() - m_measured > remeasureAfter)
        measure(peers);
    const int inUse = std::max(m_programOwn + peers + 1, newest + 1);
    return inUse <= limit - reserve;
}

int DescriptorBudget::reserveFor(int limit) {
    return std::clamp(limit / 4, 0, reserveCap);
}

} // namespace transfer

#pragma once

#include <sys/resource.h>
#include <unistd.h>
#include <utility>

// While it lives, no descriptor at or above the lowest free one may be had: the process is
// out of descriptors as a busy program would be. isActive() tells whether the limit could be
// set.
class DescriptorsExhausted {
public:
    DescriptorsExhausted() {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        const int lowestFree = ::dup(0);
        ::close(lowestFree);
        rlimit tight = m_saved;
        tight.rlim_cur = static_cast<rlim_t>(lowestFree);
        m_active = ::setrlimit(RLIMIT_NOFILE, &tight) == 0;
    }
    ~DescriptorsExhausted() { release(); }
    DescriptorsExhausted(const DescriptorsExhausted&) = delete;
    DescriptorsExhausted& operator=(const DescriptorsExhausted&) = delete;

    bool isActive() const { return m_active; }
    void release() {
        if (std::exchange(m_active, false))
            ::setrlimit(RLIMIT_NOFILE, &m_saved);
    }

private:
    rlimit m_saved{};
    bool m_active = false;
};

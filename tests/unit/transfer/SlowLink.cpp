/*
 * Emulates a slow line in user space: what the kernel sends into one TUN device is read by
 * carry(), queued with a due time and written to the other device once that time has come. The
 * constructor makes the near device in the caller's network and the far one in a new network, then
 * starts the carrier thread, which alone handles the queues. The stop pipe is the one signal to
 * that thread, and the destructor joins it before closing the descriptors.
 */
#include "SlowLink.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <optional>
#include <poll.h>
#include <random>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

constexpr char nearName[] = "slow0";
constexpr char farName[] = "slow1";
constexpr in_addr_t nearHost = 0x0A4D0001; // 10.77.0.1
constexpr in_addr_t farHost = 0x0A4D0002;  // 10.77.0.2
constexpr in_addr_t netmask = 0xFFFFFF00;

// A TUN device in the calling thread's network with the host's address, up; or -1.
int makeDevice(const char* name, in_addr_t host) {
    // Not blocking, so that carry() can read until the device is empty.
    const int device = ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    // Without the extra packet information header, a read gives just the IP packet, and its size
    // is what the bandwidth is charged for.
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    const auto setAddress = [&](unsigned long command, in_addr_t value) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(value);
        std::memcpy(&request.ifr_addr, &address, sizeof address);
        return ::ioctl(control, command, &request) == 0;
    };
    // The order matters: the request's address and flags share a union, so the flags are read back
    // only after both addresses are set. The name lies outside the union and serves all the calls.
    bool up = device >= 0 && control >= 0 && ::ioctl(device, TUNSETIFF, &request) == 0 &&
              setAddress(SIOCSIFADDR, host) && setAddress(SIOCSIFNETMASK, netmask) &&
              ::ioctl(control, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
        up = ::ioctl(control, SIOCSIFFLAGS, &request) == 0;
    }
    if (control >= 0)
        ::close(control);
    if (!up && device >= 0)
        ::close(device);
    // The device exists only as long as this descriptor is open, so the caller owns the interface
    // with it.
    return up ? device : -1;
}

struct Packet {
    Clock::time_point due;
    std::vector<char> bytes;
};

// One way across the link.
struct Direction {
    int from;
    int to;
    std::deque<Packet> queue;
    // When the last packet read has wholly left the sender. Like lastDue it starts at the clock's
    // epoch, so it does not hold up the first packet.
    Clock::time_point lineFree{};
    Clock::time_point lastDue{};
};

} // namespace

SlowLink::SlowLink(Shape shape)
    : m_shape(shape) {
    m_near = makeDevice(nearName, nearHost);
    // unshare() gives this thread alone a network of its own; the link keeps hold of it.
    std::thread([this] {
        if (::unshare(CLONE_NEWNET) != 0)
            return;
        // thread-self, not self: the latter names the main thread, whose network has not changed.
        // The open descriptor keeps the new network alive after this thread ends.
        m_farNetwork = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        m_far = makeDevice(farName, farHost);
    }).join();
    // After any failure no carrier starts and isUp() stays false; the destructor closes what was
    // opened.
    if (m_near < 0 || m_far < 0 || m_farNetwork < 0 || ::pipe2(m_stop, O_CLOEXEC) != 0)
        return;
    m_carrier = std::thread([this] { carry(); });
}

SlowLink::~SlowLink() {
    if (m_carrier.joinable()) {
        [[maybe_unused]] const ssize_t woken = ::write(m_stop[1], "x", 1);
        // Joined before the descriptors are closed, or the carrier could use a number that has
        // since been given to another file.
        m_carrier.join();
    }
    for (const int descriptor : {m_near, m_far, m_farNetwork, m_stop[0], m_stop[1]})
        if (descriptor >= 0)
            ::close(descriptor);
}

in_addr SlowLink::nearAddress() {
    return in_addr{htonl(nearHost)};
}

int SlowLink::farSocket() const {
    int made = -1;
    // A socket stays in the network of the thread that made it, so a short-lived thread enters the
    // far one and the caller's own network does not change.
    std::thread([this, &made] {
        if (::setns(m_farNetwork, CLONE_NEWNET) == 0)
            made = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    }).join();
    return made;
}

void SlowLink::carry() {
    std::array<Direction, 2> directions{{{m_near, m_far, {}, {}, {}}, {m_far, m_near, {}, {}, {}}}};
    // The same jitter in every run.
    std::minstd_rand random(20);
    // Both bounds are included; the shape's jitter must not be negative.
    std::uniform_int_distribution<long long> jitter(-m_shape.jitter.count(),
                                                    m_shape.jitter.count());
    // Larger than the largest IPv4 packet of 65535 bytes; each read yields one packet.
    std::array<char, 65536> buffer;
    for (;;) {
        std::optional<Clock::time_point> next;
        for (Direction& direction : directions) {
            while (!direction.queue.empty() && direction.queue.front().due <= Clock::now()) {
                const std::vector<char>& bytes = direction.queue.front().bytes;
                // A packet the system does not take is lost, as on any line.
                [[maybe_unused]] const ssize_t written =
                    ::write(direction.to, bytes.data(), bytes.size());
                direction.queue.pop_front();
            }
            // The front is the earliest of its queue, since due times never decrease.
            if (!direction.queue.empty())
                next =
                    std::min(next.value_or(Clock::time_point::max()), direction.queue.front().due);
        }
        timespec wait{};
        if (next) {
            // A packet may have come due since the loop above; a negative timeout would make
            // ppoll() fail and end the thread.
            const auto left = std::max(*next - Clock::now(), Clock::duration::zero());
            const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left);
            wait.tv_sec = static_cast<time_t>(nanoseconds.count() / 1000000000);
            wait.tv_nsec = static_cast<long>(nanoseconds.count() % 1000000000);
        }
        pollfd ready[] = {{m_stop[0], POLLIN, 0}, {m_near, POLLIN, 0}, {m_far, POLLIN, 0}};
        // With both queues empty there is no timeout, and only a packet, the stop pipe or a signal
        // wakes the thread.
        if (::ppoll(ready, 3, next ? &wait : nullptr, nullptr) < 0 && errno != EINTR)
            return;
        if (ready[0].revents != 0)
            return;
        const auto now = Clock::now();
        for (Direction& direction : directions) {
            for (;;) {
                const ssize_t got = ::read(direction.from, buffer.data(), buffer.size());
                if (got <= 0)
                    break;
                // On the line once it is free, for as long as the bandwidth takes; then held
                // for the delay, never overtaking the packet before it.
                const auto onLine = std::max(now, direction.lineFree);
                // Multiplied before dividing to keep the fraction: 1500 bytes at 125000 bytes per
                // second take 12000 µs. A second such packet read in the same round leaves the
                // line at 24000 µs. The bandwidth must not be zero.
                direction.lineFree = onLine + microseconds(got * 1000000 / m_shape.bytesPerSecond);
                // With a delay of 50 ms, those two packets and jitters of +5 and -10 ms give 67
                // and 64 ms; the second is raised to 67, which keeps the order.
                direction.lastDue = std::max(direction.lastDue, direction.lineFree + m_shape.delay +
                                                                    microseconds(jitter(random)));
                direction.queue.push_back(
                    {direction.lastDue, std::vector<char>(buffer.data(), buffer.data() + got)});
            }
        }
    }
}

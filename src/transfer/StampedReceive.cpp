#include "StampedReceive.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <ctime>
#include <sys/socket.h>

namespace transfer {

void stampArrivals(int descriptor) {
    // Refused, reads carry no stamp and the read time stands in for it.
    const int on = 1;
    static_cast<void>(::setsockopt(descriptor, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on));
}

StampedRead receiveStamped(int descriptor, std::span<char> buffer) {
    iovec into{buffer.data(), buffer.size()};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(timespec))> control{};
    msghdr message{};
    message.msg_iov = &into;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    StampedRead read;
    read.got = ::recvmsg(descriptor, &message, 0);
    if (read.got <= 0)
        return read;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_TIMESTAMPNS ||
            header->cmsg_len < CMSG_LEN(sizeof(timespec)))
            continue;
        timespec stamp{};
        std::memcpy(&stamp, CMSG_DATA(header), sizeof stamp);
        // The stamp is on the wall clock, which may be set meanwhile: only its distance from
        // now is taken, and the gatherer keeps it between the bytes before and the read.
        timespec wall{};
        ::clock_gettime(CLOCK_REALTIME, &wall);
        const auto now = ByteGatherer::Clock::now();
        const auto age = std::chrono::seconds(wall.tv_sec - stamp.tv_sec) +
                         std::chrono::nanoseconds(wall.tv_nsec - stamp.tv_nsec);
        read.arrived = now - std::chrono::duration_cast<ByteGatherer::Clock::duration>(
                                 std::max(age, std::chrono::nanoseconds::zero()));
    }
    return read;
}

} // namespace transfer

#include "SocketEnd.h"

#include <QtGlobal>
#include <array>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace transfer {

namespace {

// What one turn of the event loop reads and throws away of what the peer sends.
constexpr qsizetype discardTurnBytes = 1024 * 1024;

} // namespace

int discardIncoming(int descriptor) {
    std::array<char, 16 * 1024> buffer;
    // The limit keeps a fast sender from holding up the event loop: 1 MiB is 64 full buffers of 16
    // KiB.
    for (qsizetype discarded = 0; discarded < discardTurnBytes;) {
        const ssize_t got = ::recv(descriptor, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got > 0) {
            discarded += got;
            continue;
        }
        if (got == 0)
            return endOfStream;
        const int code = errno;
        if (code == EINTR)
            continue;
        // Nothing more waits at the moment, which is no error.
        return code == EAGAIN || code == EWOULDBLOCK ? stillOpen : code;
    }
    return stillOpen;
}

void closeOrderly(int descriptor) {
    discardIncoming(descriptor);
    ::shutdown(descriptor, SHUT_WR);
    ::close(descriptor);
}

void closeWithReset(int descriptor) {
    const linger abort{1, 0};
    // Refused only for what is not a connected socket of ours, which the close ends as well.
    static_cast<void>(::setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &abort, sizeof abort));
    ::close(descriptor);
}

} // namespace transfer

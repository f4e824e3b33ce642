#include "ListeningSocket.h"

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace transfer {

ListeningSocket ListeningSocket::open(quint16 port) {
    ListeningSocket made;
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        made.m_error = SocketError{SocketError::Operation::Create, errno};
        return made;
    }
    // Connections of an earlier run that are still closing down do not hold the port. Where
    // the option is refused, such a port fails at bind, which says so.
    const int on = 1;
    static_cast<void>(::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on));

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const auto failed = [&made, descriptor](SocketError::Operation operation) {
        made.m_error = SocketError{operation, errno};
        ::close(descriptor);
        return std::move(made);
    };
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0)
        return failed(SocketError::Operation::Bind);
    // The system's longest queue: a burst of peers connecting at once is not turned away to
    // retry seconds later.
    if (::listen(descriptor, SOMAXCONN) < 0)
        return failed(SocketError::Operation::Listen);
    made.m_descriptor = descriptor;
    return made;
}

ListeningSocket::ListeningSocket(ListeningSocket&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
    , m_error(other.m_error) {}

ListeningSocket& ListeningSocket::operator=(ListeningSocket&& other) noexcept {
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_error = other.m_error;
    }
    return *this;
}

ListeningSocket::~ListeningSocket() {
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

int ListeningSocket::release() {
    return std::exchange(m_descriptor, -1);
}

} // namespace transfer

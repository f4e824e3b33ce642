#include "PortListener.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

PortListener::PortListener(quint16 port, QObject* parent)
    : QObject(parent) {
    m_descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_descriptor < 0)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    const int on = 1;
    if (::setsockopt(m_descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0) {
        const int error = errno;
        ::close(m_descriptor);
        throw std::runtime_error(std::string("setsockopt: ") + std::strerror(error));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(m_descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 ||
        ::listen(m_descriptor, SOMAXCONN) < 0) {
        const int error = errno;
        ::close(m_descriptor);
        throw std::runtime_error("port " + std::to_string(port) + ": " + std::strerror(error));
    }
    m_notifier = new QSocketNotifier(m_descriptor, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PortListener::acceptWaiting);
}

PortListener::~PortListener() {
    ::close(m_descriptor);
}

// Takes connections until accept4 fails, normally because the queue is empty; the listening socket
// must be non-blocking or the last call would hang the event loop. Accepted sockets do not inherit
// that flag on Linux, so it is passed again for readers that drain until EAGAIN.
void PortListener::acceptWaiting() {
    for (;;) {
        const int peer = ::accept4(m_descriptor, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (peer < 0)
            return;
        Q_EMIT accepted(peer);
    }
}

#include "DescriptorServer.h"

#include <QSocketNotifier>
#include <QTimer>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace peerlink {

DescriptorServer::DescriptorServer(Take take, QObject* parent)
    : QObject(parent)
    , m_take(std::move(take))
    , m_retry(new QTimer(this)) {
    m_retry->setSingleShot(true);
    m_retry->setInterval(retryPause);
    connect(m_retry, &QTimer::timeout, this, [this] {
        if (m_notifier)
            m_notifier->setEnabled(true);
    });
}

DescriptorServer::~DescriptorServer() {
    close();
}

std::optional<int> DescriptorServer::listen(quint16 port) {
    close();
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return errno;
    // A restarted program takes its port back while old connections linger in TIME_WAIT.
    // Where the option is refused, such a port fails at bind, which says so.
    const int on = 1;
    static_cast<void>(::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // The system's largest queue, so that a burst of requests is not met with drops that a
    // peer repeats only a second later.
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(descriptor, SOMAXCONN) != 0) {
        const int error = errno;
        ::close(descriptor);
        return error;
    }
    m_descriptor = descriptor;
    m_notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &DescriptorServer::acceptWaiting);
    return std::nullopt;
}

void DescriptorServer::close() {
    m_retry->stop();
    delete std::exchange(m_notifier, nullptr);
    if (m_descriptor >= 0)
        ::close(std::exchange(m_descriptor, -1));
}

quint16 DescriptorServer::port() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (m_descriptor < 0 ||
        ::getsockname(m_descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

// The notifier reports the requests left over at the next turn, after the peers' events.
void DescriptorServer::acceptWaiting() {
    for (int taken = 0; taken < acceptBatch && isListening(); ++taken) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const int peer = ::accept4(m_descriptor, reinterpret_cast<sockaddr*>(&from), &length,
                                   SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (peer >= 0) {
            m_take(peer, ntohl(from.sin_addr.s_addr));
            continue;
        }
        switch (errno) {
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
            continue;
        case EAGAIN:
            return;
        default:
            // A shortage of descriptors or memory, which peers can cause: the request stays
            // waiting and the notifier would fire again at once, so pause instead.
            m_notifier->setEnabled(false);
            m_retry->start();
            return;
        }
    }
}

} // namespace peerlink

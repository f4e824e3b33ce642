#include "Listener.h"

#include "PeerConnection.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace transfer {

namespace {

constexpr qsizetype readBufferBytes = 256 * 1024;
// Many peers each under their own cap must not add up to more than the program can hold.
constexpr qsizetype gatheredBound = 256 * 1024 * 1024;

// Errors of a connection that went away before it was taken: the request is gone, the
// listener is fine (Linux passes such pending network errors on through accept).
bool isLostRequest(int code) {
    switch (code) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
        return true;
    default:
        return false;
    }
}

} // namespace

Listener::Listener(QObject* parent)
    : QObject(parent)
    , m_retry(new QTimer(this))
    , m_readBuffer(readBufferBytes, Qt::Uninitialized) {
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, [this] {
        if (m_notifier != nullptr)
            m_notifier->setEnabled(true);
    });
}

Listener::~Listener() {
    close();
}

quint16 Listener::port() const {
    return m_port;
}

void Listener::setPort(quint16 port) {
    m_port = port;
}

quint16 Listener::localPort() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (!isListening() ||
        ::getsockname(m_descriptor, reinterpret_cast<sockaddr*>(&address), &length) < 0)
        return 0;
    return ntohs(address.sin_port);
}

std::optional<SocketError> Listener::listen() {
    if (isListening())
        return std::nullopt;
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return SocketError{SocketError::Operation::Create, errno};
    // Connections of an earlier run that are still closing down do not hold the port.
    const int on = 1;
    ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const auto failed = [descriptor](SocketError::Operation operation) {
        const int code = errno;
        ::close(descriptor);
        return SocketError{operation, code};
    };
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0)
        return failed(SocketError::Operation::Bind);
    // The system's longest queue: a burst of peers connecting at once is not turned away to
    // retry seconds later.
    if (::listen(descriptor, SOMAXCONN) < 0)
        return failed(SocketError::Operation::Listen);

    m_descriptor = descriptor;
    m_notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &Listener::acceptWaiting);
    return std::nullopt;
}

void Listener::close() {
    for (PeerConnection* peer : std::exchange(m_peers, {})) {
        disconnect(peer, nullptr, this, nullptr);
        peer->close();
        // Deleted later: this may run inside one of the peer's own signals.
        peer->deleteLater();
    }
    if (!isListening())
        return;
    m_retry->stop();
    m_notifier->setEnabled(false);
    m_notifier->deleteLater();
    m_notifier = nullptr;
    ::close(std::exchange(m_descriptor, -1));
}

bool Listener::isListening() const {
    return m_descriptor >= 0;
}

int Listener::peerCount() const {
    return static_cast<int>(m_peers.size());
}

void Listener::setAcceptFilter(AcceptFilter filter) {
    m_acceptFilter = std::move(filter);
}

void Listener::acceptWaiting() {
    while (isListening()) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const int peer = ::accept4(m_descriptor, reinterpret_cast<sockaddr*>(&from), &length,
                                   SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (peer >= 0) {
            const PeerAddress address(ntohl(from.sin_addr.s_addr));
            if (!m_acceptFilter || m_acceptFilter(address))
                addPeer(peer, address);
            else
                ::close(peer);
            continue;
        }
        const int code = errno;
        if (code == EAGAIN || code == EWOULDBLOCK)
            return;
        if (isLostRequest(code))
            continue;
        // The request stays waiting, so the notifier would fire again at once: pause instead,
        // until descriptors may be free.
        m_notifier->setEnabled(false);
        m_retry->start(acceptRetryPause);
        emit acceptFailed(SocketError{SocketError::Operation::Accept, code});
        return;
    }
}

void Listener::addPeer(int descriptor, PeerAddress address) {
    auto* peer = new PeerConnection(
        descriptor, address, std::span<char>(m_readBuffer.data(), m_readBuffer.size()), this);
    m_peers.append(peer);
    connect(peer, &PeerConnection::textReceived, this,
            [this, address](const QByteArray& text) { emit textReceived(text, address); });
    connect(peer, &PeerConnection::gathered, this, &Listener::boundGathered);
    connect(peer, &PeerConnection::failed, this, &Listener::peerFailed);
    connect(peer, &PeerConnection::finished, this, [this, peer] { peerFinished(peer); });
}

void Listener::peerFinished(PeerConnection* peer) {
    m_peers.removeOne(peer);
    peer->deleteLater();
}

void Listener::boundGathered() {
    qsizetype total = 0;
    for (const PeerConnection* peer : std::as_const(m_peers))
        total += peer->gatheredBytes();
    while (total > gatheredBound) {
        PeerConnection* largest = *std::max_element(
            m_peers.cbegin(), m_peers.cend(), [](const PeerConnection* a, const PeerConnection* b) {
                return a->gatheredBytes() < b->gatheredBytes();
            });
        total -= largest->gatheredBytes();
        largest->release();
    }
}

} // namespace transfer

#include "Listener.h"

#include "PeerConnection.h"
#include "StampedReceive.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace transfer {

namespace {

constexpr qsizetype readBufferBytes = 256 * 1024;
// Readable peers handled at one turn of the event loop; the rest are reported again at once.
constexpr int peerEventBatch = 256;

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

// The system is short of descriptors or memory for a new connection: peers can cause that
// (an idle horde, a flood), so it is shed silently rather than reported.
bool isShortage(int code) {
    return code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM;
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

void Listener::setPeersPerAddress(int count) {
    m_peersPerAddress = std::max(count, 1);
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
    return listen(ListeningSocket::open(m_port));
}

std::optional<SocketError> Listener::listen(ListeningSocket socket) {
    if (isListening())
        return std::nullopt;
    if (socket.error())
        return socket.error();
    std::unique_ptr<DeadlineTimer> timer = DeadlineTimer::create();
    if (!timer)
        return SocketError{SocketError::Operation::Create, errno};
    const int peerEvents = ::epoll_create1(EPOLL_CLOEXEC);
    if (peerEvents < 0)
        return SocketError{SocketError::Operation::Create, errno};
    m_deadlines = std::make_unique<DeadlineQueue>(std::move(timer));
    const int descriptor = socket.release();
    m_descriptor = descriptor;
    // From now on the system stamps what comes, also for a peer not yet accepted, and each
    // peer accepted inherits the option.
    stampArrivals(descriptor);
    m_budget.measure(0);
    m_notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &Listener::acceptWaiting);
    m_peerEvents = peerEvents;
    m_peerNotifier = new QSocketNotifier(peerEvents, QSocketNotifier::Read, this);
    connect(m_peerNotifier, &QSocketNotifier::activated, this, &Listener::readPeers);
    return std::nullopt;
}

void Listener::close() {
    closePeers();
    if (!isListening())
        return;
    m_retry->stop();
    for (QSocketNotifier* notifier : {m_notifier, m_peerNotifier}) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    m_notifier = nullptr;
    m_peerNotifier = nullptr;
    ::close(std::exchange(m_peerEvents, -1));
    ::close(std::exchange(m_descriptor, -1));
    // Every peer is closed and asks for no deadline any more.
    m_deadlines.reset();
}

void Listener::closePeers() {
    m_peersByAddress.clear();
    m_gathered = 0;
    m_gatheredByAddress.clear();
    for (auto& [id, peer] : std::exchange(m_peers, {})) {
        disconnect(peer.connection, nullptr, this, nullptr);
        peer.connection->close();
        // Deleted later: this may run inside one of the peer's own signals.
        peer.connection->deleteLater();
    }
}

bool Listener::isListening() const {
    return m_descriptor >= 0;
}

void Listener::recountOwnDescriptors() {
    m_budget.measure(peerCount());
}

int Listener::peerCount() const {
    return static_cast<int>(m_peers.size());
}

void Listener::setAcceptFilter(AcceptFilter filter) {
    m_acceptFilter = std::move(filter);
}

void Listener::releaseRefused() {
    if (!m_acceptFilter)
        return;
    QList<PeerConnection*> refused;
    for (const auto& [id, peer] : m_peers) {
        if (!m_acceptFilter(peer.address))
            refused.append(peer.connection);
    }
    // Each release takes its peer off the list, so the list is not walked meanwhile.
    for (PeerConnection* connection : std::as_const(refused))
        connection->release();
}

void Listener::acceptWaiting() {
    // The notifier reports the requests left over at the next turn, after the peers' reads.
    for (int taken = 0; taken < acceptBatch && isListening(); ++taken) {
        // A full budget makes room only for a request that is there, and peers give way
        // until the program has its reserve again.
        if (!m_budget.allows(peerCount())) {
            if (!hasWaitingRequest())
                return;
            if (shedStalest())
                continue;
            pauseAccepting();
            return;
        }
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const int peer = ::accept4(m_descriptor, reinterpret_cast<sockaddr*>(&from), &length,
                                   SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (peer >= 0) {
            const PeerAddress address(ntohl(from.sin_addr.s_addr));
            // The descriptor's number tells of the program's own descriptors opened since.
            if ((!m_acceptFilter || m_acceptFilter(address)) && makeRoomFor(address) &&
                (m_budget.allows(peerCount(), peer) || shedStalest()))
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
        if (isShortage(code)) {
            // The system asks for a descriptor before it looks for a request: with none
            // waiting, no peer need give way.
            if (!hasWaitingRequest())
                return;
            // The program holds more than was counted.
            m_budget.measure(peerCount());
            if (shedStalest())
                continue;
            pauseAccepting();
            return;
        }
        pauseAccepting();
        Q_EMIT acceptFailed(SocketError{SocketError::Operation::Accept, code});
        return;
    }
}

bool Listener::hasWaitingRequest() const {
    pollfd waiting{m_descriptor, POLLIN, 0};
    return ::poll(&waiting, 1, 0) == 1 && (waiting.revents & POLLIN) != 0;
}

// The request stays waiting, so the notifier would fire again at once: pause instead, until
// descriptors may be free.
void Listener::pauseAccepting() {
    m_notifier->setEnabled(false);
    m_retry->start(acceptRetryPause);
}

bool Listener::makeRoomFor(PeerAddress address) {
    const auto sameAddress = m_peersByAddress.constFind(address.toIPv4());
    if (sameAddress == m_peersByAddress.cend() || sameAddress->size() < m_peersPerAddress)
        return true;
    for (const quint64 id : *sameAddress) {
        PeerConnection* const connection = m_peers.at(id).connection;
        if (connection->isIdle()) {
            connection->release();
            return true;
        }
    }
    return false;
}

bool Listener::shedStalest() {
    // A peer found to have bytes waiting is read first: it may be bringing a text.
    constexpr int readsBeforeGivingUp = 4;
    for (int tries = 0; tries <= readsBeforeGivingUp; ++tries) {
        const auto now = ByteGatherer::Clock::now();
        PeerConnection* stalest = nullptr;
        ByteGatherer::Duration longest = ByteGatherer::Duration::zero();
        for (const auto& [id, peer] : m_peers) {
            const auto standing = peer.connection->standing(now);
            if (standing > longest) {
                longest = standing;
                stalest = peer.connection;
            }
        }
        if (stalest == nullptr)
            return false;
        if (stalest->bytesWaiting() == 0) {
            stalest->release();
            return true;
        }
        stalest->readWaiting();
    }
    return false;
}

void Listener::addPeer(int descriptor, PeerAddress address) {
    auto* connection = new PeerConnection(
        descriptor, std::span<char>(m_readBuffer.data(), m_readBuffer.size()), *m_deadlines, this);
    const quint64 id = ++m_lastPeerId;
    epoll_event watch{};
    watch.events = EPOLLIN;
    watch.data.u64 = id;
    // Out of the kernel's memory for one more: the peer is shed like any other it cannot hold.
    if (::epoll_ctl(m_peerEvents, EPOLL_CTL_ADD, descriptor, &watch) < 0) {
        delete connection;
        return;
    }
    m_peers.emplace(id, Peer{connection, address});
    m_peersByAddress[address.toIPv4()].append(id);
    connect(connection, &PeerConnection::textReceived, this, [this, id] { countGathered(id); });
    connect(connection, &PeerConnection::textReceived, this,
            [this, address](const QByteArray& text) { Q_EMIT textReceived(text, address); });
    connect(connection, &PeerConnection::textExtended, this, [this, id] { countGathered(id); });
    connect(connection, &PeerConnection::textExtended, this,
            [this, address](const QByteArray& text) { Q_EMIT textExtended(text, address); });
    connect(connection, &PeerConnection::textSettling, this,
            [this, address] { Q_EMIT textSettling(address); });
    connect(connection, &PeerConnection::textSettled, this,
            [this, address] { Q_EMIT textSettled(address); });
    connect(connection, &PeerConnection::gathered, this, [this, id] {
        countGathered(id);
        boundGathered();
        Q_EMIT heldGrew();
    });
    connect(connection, &PeerConnection::failed, this, &Listener::peerFailed);
    connect(connection, &PeerConnection::finished, this, [this, id] { peerFinished(id); });
}

void Listener::readPeers() {
    epoll_event ready[peerEventBatch];
    const int count = ::epoll_wait(m_peerEvents, ready, peerEventBatch, 0);
    for (int i = 0; i < count; ++i) {
        // A peer released while an earlier one was handled is gone from the list.
        const auto peer = m_peers.find(ready[i].data.u64);
        if (peer != m_peers.end())
            peer->second.connection->readWaiting();
    }
}

void Listener::countGathered(quint64 id) {
    const auto peer = m_peers.find(id);
    if (peer == m_peers.end())
        return;
    const qsizetype now = peer->second.connection->gatheredBytes();
    const qsizetype grown = now - std::exchange(peer->second.counted, now);
    m_gathered += grown;
    m_gatheredByAddress[peer->second.address.toIPv4()] += grown;
}

void Listener::peerFinished(quint64 id) {
    const auto peer = m_peers.find(id);
    if (peer == m_peers.end())
        return;
    m_gathered -= peer->second.counted;
    const auto byAddress = m_gatheredByAddress.find(peer->second.address.toIPv4());
    if (byAddress != m_gatheredByAddress.end() && (*byAddress -= peer->second.counted) == 0)
        m_gatheredByAddress.erase(byAddress);
    const auto sameAddress = m_peersByAddress.find(peer->second.address.toIPv4());
    sameAddress->removeOne(id);
    if (sameAddress->isEmpty())
        m_peersByAddress.erase(sameAddress);
    peer->second.connection->deleteLater();
    m_peers.erase(peer);
}

void Listener::boundGathered() {
    while (m_gathered > m_heldBound && shedHeaviest()) {
    }
}

bool Listener::shedHeaviest() {
    // What a peer holds is weighed by how long it has taken to come and by what its address
    // holds besides: a text that keeps coming at a fair pace counts for little, a hoard that
    // has stopped growing for much, and many connections of one address for as much as one
    // of them holding it all.
    const auto now = ByteGatherer::Clock::now();
    PeerConnection* heaviest = nullptr;
    double heaviestWeight = 0;
    for (const auto& [id, peer] : m_peers) {
        if (peer.counted == 0)
            continue;
        const auto age = std::max(peer.connection->textAge(now), ByteGatherer::Duration(1));
        const double weight = double(m_gatheredByAddress.value(peer.address.toIPv4())) *
                              double(age.count()) / double(peer.counted);
        if (weight > heaviestWeight) {
            heaviestWeight = weight;
            heaviest = peer.connection;
        }
    }
    if (heaviest == nullptr)
        return false;
    heaviest->release();
    return true;
}

} // namespace transfer

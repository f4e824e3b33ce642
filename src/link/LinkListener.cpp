#include "LinkListener.h"

#include "DescriptorServer.h"
#include "LinkConfiguration.h"

#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace peerlink {

namespace {

// The IPv4 address a connection comes from, in host order; 0 when it cannot be told.
quint32 peerAddressOf(qintptr descriptor) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getpeername(static_cast<int>(descriptor), reinterpret_cast<sockaddr*>(&address),
                      &length) != 0 ||
        address.sin_family != AF_INET)
        return 0;
    return ntohl(address.sin_addr.s_addr);
}

} // namespace

LinkListener::LinkListener(const Identity& identity, QObject* parent)
    : QObject(parent)
    , m_configuration(linkConfiguration(identity))
    , m_server(new DescriptorServer([this](qintptr descriptor) { take(descriptor); }, this))
    , m_retry(new QTimer(this)) {
    m_retry->setSingleShot(true);
    m_retry->setInterval(acceptRetryPause);
    connect(m_retry, &QTimer::timeout, m_server, &QTcpServer::resumeAccepting);
    connect(m_server, &QTcpServer::acceptError, this, &LinkListener::acceptFailed);
}

LinkListener::~LinkListener() {
    close();
}

quint16 LinkListener::localPort() const {
    return m_server->serverPort();
}

std::optional<LinkError> LinkListener::listen() {
    // The system's largest queue of waiting connections, so that a burst of them is not met
    // with dropped requests that a peer sends again only a second later.
    m_server->setListenBacklogSize(SOMAXCONN);
    if (!m_server->listen(QHostAddress::AnyIPv4, m_port))
        return LinkError{LinkError::Kind::Listen, m_server->errorString()};
    return std::nullopt;
}

void LinkListener::close() {
    m_server->close();
    m_retry->stop();
    for (auto& [id, peer] : std::exchange(m_peers, {})) {
        peer.connection->disconnect(this);
        peer.connection->end();
        peer.connection->deleteLater();
    }
    m_countByAddress.clear();
    m_held = 0;
}

bool LinkListener::isListening() const {
    return m_server->isListening();
}

void LinkListener::take(qintptr descriptor) {
    const quint32 address = peerAddressOf(descriptor);
    if ((m_acceptFilter && !m_acceptFilter(QHostAddress(address))) || !makeRoomFor(address)) {
        ::close(static_cast<int>(descriptor));
        return;
    }
    const quint64 id = ++m_lastPeerId;
    auto* connection = new LinkPeer(descriptor, m_configuration, m_bounds, m_filter, this);
    m_peers.emplace(id, Peer{connection, address});
    ++m_countByAddress[address];
    connect(connection, &LinkPeer::textReceived, this, &LinkListener::textReceived);
    connect(connection, &LinkPeer::heldChanged, this, [this, id] { countHeld(id); });
    connect(connection, &LinkPeer::finished, this, [this, id] { peerFinished(id); });
}

// At the address's cap, its oldest connection still in its handshake gives way, or else its
// oldest with no text under way; with neither, there is no room. A flood of handshakes from
// the address of a Lemora that keeps its link open so leaves that link alone.
bool LinkListener::makeRoomFor(quint32 address) {
    if (m_countByAddress.value(address) < m_peersPerAddress)
        return true;
    for (const bool handshakingOnly : {true, false}) {
        for (const auto& [id, peer] : m_peers) {
            if (peer.address == address && !peer.connection->isInsideText() &&
                (!handshakingOnly || peer.connection->isHandshaking())) {
                peer.connection->end();
                return true;
            }
        }
    }
    return false;
}

void LinkListener::releaseRefused() {
    std::vector<LinkPeer*> refused;
    for (const auto& [id, peer] : m_peers) {
        const LinkPeer& connection = *peer.connection;
        if ((m_acceptFilter && !m_acceptFilter(connection.address())) ||
            (m_filter && !connection.isHandshaking() &&
             !m_filter(connection.address(), connection.fingerprint())))
            refused.push_back(peer.connection);
    }
    for (LinkPeer* connection : refused)
        connection->end();
}

void LinkListener::countHeld(quint64 id) {
    const auto found = m_peers.find(id);
    if (found == m_peers.end())
        return;
    const qsizetype now = found->second.connection->heldBytes();
    m_held += now - found->second.counted;
    found->second.counted = now;
    while (m_held > m_heldBound && !m_peers.empty()) {
        auto largest = m_peers.begin();
        for (auto at = m_peers.begin(); at != m_peers.end(); ++at) {
            if (at->second.counted > largest->second.counted)
                largest = at;
        }
        largest->second.connection->end();
    }
}

void LinkListener::peerFinished(quint64 id) {
    const auto found = m_peers.find(id);
    if (found == m_peers.end())
        return;
    const Peer peer = found->second;
    m_peers.erase(found);
    m_held -= peer.counted;
    if (--m_countByAddress[peer.address] == 0)
        m_countByAddress.remove(peer.address);
    peer.connection->deleteLater();
}

// A shortage of descriptors or memory, which peers can cause, pauses accepting for a moment
// instead of ending it, as QTcpServer would.
void LinkListener::acceptFailed() {
    m_server->pauseAccepting();
    m_retry->start();
}

} // namespace peerlink

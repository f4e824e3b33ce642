/*
 * Accepts link and pairing connections and keeps count of them per address and of the bytes they
 * hold. DescriptorServer passes each descriptor to take(), which either closes it or wraps it in a
 * LinkPeer entered in m_peers. The peer's signals then drive the rest: texts are passed on,
 * countHeld() keeps m_held within its bound, and peerFinished() undoes the entry and its counts.
 * m_peers, m_countByAddress and m_held must change together.
 */
#include "LinkListener.h"

#include "DescriptorServer.h"
#include "LinkConfiguration.h"

#include <cstring>
#include <unistd.h>
#include <utility>
#include <vector>

namespace peerlink {

LinkListener::LinkListener(const Identity& identity, QObject* parent)
    : QObject(parent)
    , m_configuration(linkConfiguration(identity))
    , m_server(new DescriptorServer(
          [this](int descriptor, quint32 address) { take(descriptor, address); }, this)) {
    // linkConfiguration() names a single protocol, while this port serves both.
    m_configuration.setAllowedNextProtocols(
        {QByteArray(linkProtocol), QByteArray(pairingProtocol)});
}

LinkListener::~LinkListener() {
    close();
}

quint16 LinkListener::localPort() const {
    return m_server->port();
}

std::optional<LinkError> LinkListener::listen() {
    if (const auto error = m_server->listen(m_port))
        return LinkError{LinkError::Kind::Listen, QString::fromLocal8Bit(std::strerror(*error))};
    return std::nullopt;
}

void LinkListener::close() {
    m_server->close();
    // The map is emptied and the signals are cut before end(), so no finished() comes back to
    // change the counts that are reset below.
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

void LinkListener::take(int descriptor, quint32 address) {
    // The filter goes first: makeRoomFor() may end an existing connection, which a refused address
    // must not bring about.
    if ((m_acceptFilter && !m_acceptFilter(QHostAddress(address))) || !makeRoomFor(address)) {
        ::close(descriptor);
        return;
    }
    // Ids are not reused, so a late signal from a removed peer finds no entry instead of another
    // peer's.
    const quint64 id = ++m_lastPeerId;
    auto* connection = new LinkPeer(descriptor, m_configuration, m_bounds, m_filter, this);
    m_peers.emplace(id, Peer{connection, address});
    ++m_countByAddress[address];
    connect(connection, &LinkPeer::textReceived, this, &LinkListener::textReceived);
    connect(connection, &LinkPeer::pairingAsked, this, [this, connection] {
        if (!m_pairingHandler) {
            connection->end();
            return;
        }
        // A copy keeps the running handler alive even if the call replaces m_pairingHandler.
        const PairingHandler handler = m_pairingHandler;
        handler(connection->handOver());
    });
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
    // Collected first, because ending a connection may remove it from m_peers during the walk. The
    // fingerprint is judged only after the handshake, when the peer's certificate is known.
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
    // Only the difference is added: a peer going from 100 to 250 bytes adds 150, and falling to 50
    // then takes off 200.
    const qsizetype grown = now - std::exchange(found->second.counted, now);
    m_held += grown;
    // This loop needs end() to bring m_held down before it returns, or the same peer is picked
    // again. The peer shed may be the one that just grew, so `found` is not used afterwards.
    while (m_held > m_heldBound && shedHeaviest()) {
    }
    if (grown > 0)
        Q_EMIT heldGrew();
}

bool LinkListener::shedHeaviest() {
    auto largest = m_peers.end();
    for (auto at = m_peers.begin(); at != m_peers.end(); ++at) {
        // Peers counted at 0 are passed over, since ending them would free nothing.
        if (at->second.counted > 0 &&
            (largest == m_peers.end() || at->second.counted > largest->second.counted))
            largest = at;
    }
    if (largest == m_peers.end())
        return false;
    largest->second.connection->end();
    return true;
}

void LinkListener::peerFinished(quint64 id) {
    const auto found = m_peers.find(id);
    if (found == m_peers.end())
        return;
    // Copied because erasing the entry would leave a reference dangling.
    const Peer peer = found->second;
    m_peers.erase(found);
    m_held -= peer.counted;
    // An address whose last connection ends loses its entry, so the table does not grow with past
    // callers.
    if (--m_countByAddress[peer.address] == 0)
        m_countByAddress.remove(peer.address);
    // Deletion waits for the event loop, as this runs inside the peer's own signal.
    peer.connection->deleteLater();
}

} // namespace peerlink

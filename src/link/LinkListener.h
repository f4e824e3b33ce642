#pragma once

#include "Identity.h"
#include "LinkError.h"
#include "LinkPeer.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <utility>

class QSslSocket;

namespace peerlink {

class DescriptorServer;

// The link's listener: TCP/IPv4 on every local interface, TLS 1.3 with this installation's
// identity, and each peer's whole texts emitted with the fingerprint of the certificate it
// presented. What peers do costs them alone: connections are taken a batch at a time, a
// handshake and a frame each have a time bound, one address holds a bounded number of
// connections, the bytes held across peers are bounded, and nothing a peer sends is ever
// reported as an error.
class LinkListener : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultHandshakeBound{5000};
    // Far above any pause of a working link inside a text.
    static constexpr std::chrono::milliseconds defaultFrameSilence{30000};
    // Far above the one connection a Lemora keeps; past it, the address's oldest idle
    // connection gives way, and a new one is refused when none is idle.
    static constexpr int defaultPeersPerAddress = 64;
    // As on the raw wire; past it the peer holding the most is dropped.
    static constexpr qsizetype defaultHeldBound = qsizetype{256} * 1024 * 1024;

    explicit LinkListener(const Identity& identity, QObject* parent = nullptr);
    ~LinkListener() override;

    // 0 lets the system choose (tests); localPort() tells which.
    void setPort(quint16 port) { m_port = port; }
    quint16 localPort() const;
    // Tests use tighter bounds than the defaults.
    void setHandshakeBound(std::chrono::milliseconds bound) { m_bounds.handshake = bound; }
    void setFrameSilence(std::chrono::milliseconds bound) { m_bounds.frameSilence = bound; }
    void setPeersPerAddress(int count) { m_peersPerAddress = count; }
    void setHeldBound(qsizetype bytes) { m_heldBound = bytes; }

    // Decides at accept whether a connection from this address is taken; one refused is
    // closed at once, before any handshake. Unset, every connection is taken.
    using AcceptFilter = std::function<bool(const QHostAddress& from)>;
    void setAcceptFilter(AcceptFilter filter) { m_acceptFilter = std::move(filter); }
    // Decides after each handshake whether the peer is heard; one refused is closed
    // unread. Unset, every peer is heard.
    void setPeerFilter(LinkPeer::Filter filter) { m_filter = std::move(filter); }
    // Takes each connection whose handshake named the pairing protocol: the socket becomes the
    // handler's. Unset, such a connection is closed. The peer filter is not asked: a pairing
    // is how a peer comes to be heard.
    using PairingHandler = std::function<void(QSslSocket* socket)>;
    void setPairingHandler(PairingHandler handler) { m_pairingHandler = std::move(handler); }
    // Ends the connections that the filters now refuse, as at accept: what they have sent
    // of a text not yet whole is dropped, silently.
    void releaseRefused();

    // Binds 0.0.0.0:port and listens before it returns, or gives the error.
    [[nodiscard]] std::optional<LinkError> listen();
    // Ends every peer's connection, without signals, and then the listener.
    void close();
    bool isListening() const;

    int peerCount() const { return static_cast<int>(m_peers.size()); }
    qsizetype heldBytes() const { return m_held; }
    // Ends the connection of the peer holding the most, for a bound shared with another
    // port: false when no peer holds anything.
    bool shedHeaviest();

Q_SIGNALS:
    // A peer's whole text, exactly as it was sent; never empty. `fingerprint` is that of the
    // certificate the peer presented (see fingerprintOf()).
    void textReceived(const QByteArray& text, const QHostAddress& from,
                      const QByteArray& fingerprint);
    // The bytes held across peers grew (and are within this listener's own bound).
    void heldGrew();

private:
    struct Peer {
        LinkPeer* connection;
        quint32 address;
        qsizetype counted = 0;
    };

    void take(int descriptor, quint32 address);
    bool makeRoomFor(quint32 address);
    void countHeld(quint64 id);
    void peerFinished(quint64 id);

    QSslConfiguration m_configuration;
    DescriptorServer* m_server;
    quint16 m_port = linkPort;
    LinkPeer::Bounds m_bounds{defaultHandshakeBound, defaultFrameSilence};
    int m_peersPerAddress = defaultPeersPerAddress;
    qsizetype m_heldBound = defaultHeldBound;
    AcceptFilter m_acceptFilter;
    LinkPeer::Filter m_filter;
    PairingHandler m_pairingHandler;
    // By a number given in the order of acceptance: the oldest first.
    std::map<quint64, Peer> m_peers;
    quint64 m_lastPeerId = 0;
    QHash<quint32, int> m_countByAddress;
    qsizetype m_held = 0;
};

} // namespace peerlink

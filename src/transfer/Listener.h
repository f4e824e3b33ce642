#pragma once

#include "DeadlineQueue.h"
#include "DescriptorBudget.h"
#include "ListeningSocket.h"
#include "PeerAddress.h"
#include "SocketError.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QSocketNotifier;
class QTimer;

namespace transfer {

class PeerConnection;

// The listener: TCP/IPv4 on every local interface, any number of peers. Each peer's bytes
// are gathered into texts (see ByteGatherer) and emitted one text at a time. Every peer is
// watched through one epoll descriptor, so idle peers cost nothing at each turn of the event
// loop. Whatever peers do, they cannot starve each other or exhaust the program's descriptors:
// one address holds at most defaultPeersPerAddress connections, requests are taken in batches
// between reads, the peers leave the program a reserve of descriptors (DescriptorBudget), and
// where they would take it the peer that has stood longest without a text gives way (see
// PeerConnection::standing()). Past the bound on what all peers gather, the peer that holds
// the most for its pace, counted with the rest of its address, is dropped: a text that keeps
// coming goes last.
class Listener : public QObject {
    Q_OBJECT
public:
    // When no descriptor may be had for a waiting request and no peer can give way, accepting
    // waits this long.
    static constexpr std::chrono::milliseconds acceptRetryPause{100};
    // Far above the one or two connections of a real peer (several behind one NAT address
    // included); past it, the address's oldest idle connection is closed for the new one, and
    // the new one is refused when none of them is idle.
    static constexpr int defaultPeersPerAddress = 1024;
    // Requests taken at one turn of the event loop, so that a flood of connections cannot keep
    // the peers' bytes from being read.
    static constexpr int acceptBatch = 64;
    // Many peers each under their own cap must not add up to more than the program can hold.
    static constexpr qsizetype defaultHeldBound = qsizetype{256} * 1024 * 1024;

    explicit Listener(QObject* parent = nullptr);
    ~Listener() override;

    quint16 port() const;
    // 0 lets the system choose (tests); localPort() tells which.
    void setPort(quint16 port);
    quint16 localPort() const;
    // Tests use a lower cap than the default.
    void setPeersPerAddress(int count);

    // Binds 0.0.0.0:port and listens completely before it returns, or gives the error and
    // stays closed.
    [[nodiscard]] std::optional<SocketError> listen();
    // The same with a socket made before (see ListeningSocket), listening on whatever port it
    // was made for; its error, if it has one, is the one given.
    [[nodiscard]] std::optional<SocketError> listen(ListeningSocket socket);
    // Closes every peer in an orderly way, without signals, and then the listener.
    void close();
    bool isListening() const;

    // The peers not yet released.
    int peerCount() const;
    // The bytes gathered across all peers; past the bound the heaviest are shed.
    qsizetype heldBytes() const { return m_gathered; }
    void setHeldBound(qsizetype bytes) { m_heldBound = bytes; }
    // Releases the peer that holds the most for its pace (see the class comment), for a bound
    // shared with another port: false when no peer holds anything.
    bool shedHeaviest();
    // The program has opened descriptors of its own since listening began (another port):
    // they are counted now, not at the next recount near the budget.
    void recountOwnDescriptors();

    // Decides at accept whether a connection from this address is taken. One refused is
    // closed at once, unread and without a signal. Unset, every peer is taken.
    using AcceptFilter = std::function<bool(PeerAddress)>;
    void setAcceptFilter(AcceptFilter filter);
    // Closes the peers already connected that the filter now refuses, as at accept: what
    // they have sent and not yet ended is dropped, silently.
    void releaseRefused();

Q_SIGNALS:
    // A whole text of one peer, as far as its quiet tells: its bytes exactly as they arrived;
    // never empty. `from` is the address the peer's connection comes from.
    void textReceived(const QByteArray& text, transfer::PeerAddress from);
    // The peer's text emitted last went on soon after it ended, as a sender that pauses within
    // a text does: this is the whole text so far, and it replaces that one. Comes at most a
    // moment after it (see ByteGatherer::continuation()).
    void textExtended(const QByteArray& text, transfer::PeerAddress from);
    // Right after a text or its extension: the peer pauses within its texts, and this one may
    // go on yet (see PausingSender). textSettled() follows once it can grow no more.
    void textSettling(transfer::PeerAddress from);
    void textSettled(transfer::PeerAddress from);
    // A peer's connection failed (a failed read, a reset); it has been released. A reset
    // drops the text it interrupted, so that no part of a text passes for the whole; after a
    // failed read of another kind, what the peer sent before it has been emitted first.
    void peerFailed(const transfer::SocketError& error);
    // The system refused to accept a waiting request for a reason other than a shortage of
    // descriptors or memory (which peers can cause, and which passes silently); accepting goes
    // on after a pause.
    void acceptFailed(const transfer::SocketError& error);
    // The bytes held across peers grew (and are within this listener's own bound).
    void heldGrew();

private:
    struct Peer {
        PeerConnection* connection;
        PeerAddress address;
        // The peer's gathered bytes as last counted into m_gathered.
        qsizetype counted = 0;
    };

    void acceptWaiting();
    bool hasWaitingRequest() const;
    void pauseAccepting();
    bool makeRoomFor(PeerAddress address);
    // Releases the peer that has stood longest without a text: false when none has stood at
    // all (every one is bringing a text at a fair pace).
    bool shedStalest();
    void addPeer(int descriptor, PeerAddress address);
    void readPeers();
    void countGathered(quint64 id);
    void peerFinished(quint64 id);
    void boundGathered();
    void closePeers();

    quint16 m_port = transferPort;
    int m_peersPerAddress = defaultPeersPerAddress;
    int m_descriptor = -1;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_retry = nullptr;
    // Every peer's descriptor, readable ones reported by one notifier.
    int m_peerEvents = -1;
    QSocketNotifier* m_peerNotifier = nullptr;
    // Every peer's quiet and continuation, behind one timer; made with the peers' epoll
    // descriptor.
    std::unique_ptr<DeadlineQueue> m_deadlines;
    // By a number given in the order of acceptance, never used again: the oldest first.
    std::map<quint64, Peer> m_peers;
    quint64 m_lastPeerId = 0;
    QHash<quint32, QList<quint64>> m_peersByAddress;
    // The bytes gathered across all peers, and by address.
    qsizetype m_gathered = 0;
    qsizetype m_heldBound = defaultHeldBound;
    QHash<quint32, qsizetype> m_gatheredByAddress;
    DescriptorBudget m_budget;
    AcceptFilter m_acceptFilter;
    // Every peer is read on this one thread, into this one buffer.
    QByteArray m_readBuffer;
};

} // namespace transfer

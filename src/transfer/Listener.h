#pragma once

#include "PeerAddress.h"
#include "SocketError.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <chrono>
#include <functional>
#include <optional>

class QSocketNotifier;
class QTimer;

namespace transfer {

class PeerConnection;

// The listener: TCP/IPv4 on every local interface, any number of peers. Each peer's bytes
// are gathered into texts (see ByteGatherer) and emitted one text at a time.
class Listener : public QObject {
    Q_OBJECT
public:
    // After the system refuses to accept (out of descriptors, say), accepting waits this long.
    static constexpr std::chrono::milliseconds acceptRetryPause{100};

    explicit Listener(QObject* parent = nullptr);
    ~Listener() override;

    quint16 port() const;
    // 0 lets the system choose (tests); localPort() tells which.
    void setPort(quint16 port);
    quint16 localPort() const;

    // Binds 0.0.0.0:port and listens completely before it returns, or gives the error and
    // stays closed.
    [[nodiscard]] std::optional<SocketError> listen();
    // Closes every peer in an orderly way, without signals, and then the listener.
    void close();
    bool isListening() const;

    // The peers not yet released.
    int peerCount() const;

    // Decides at accept whether a connection from this address is taken. One refused is
    // closed at once, unread and without a signal. Unset, every peer is taken.
    using AcceptFilter = std::function<bool(PeerAddress)>;
    void setAcceptFilter(AcceptFilter filter);

Q_SIGNALS:
    // A whole text of one peer: its bytes exactly as they arrived; never empty. `from` is
    // the address the peer's connection comes from.
    void textReceived(const QByteArray& text, transfer::PeerAddress from);
    // A peer's connection failed (a failed read, a reset); it has been released. A reset
    // drops the text it interrupted, so that no part of a text passes for the whole; after a
    // failed read of another kind, what the peer sent before it has been emitted first.
    void peerFailed(const transfer::SocketError& error);
    // The system refused to accept a waiting request; accepting goes on after a pause.
    void acceptFailed(const transfer::SocketError& error);

private:
    void acceptWaiting();
    void addPeer(int descriptor, PeerAddress address);
    void peerFinished(PeerConnection* peer);
    void boundGathered();

    quint16 m_port = transferPort;
    int m_descriptor = -1;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_retry = nullptr;
    QList<PeerConnection*> m_peers;
    AcceptFilter m_acceptFilter;
    // Every peer is read on this one thread, into this one buffer.
    QByteArray m_readBuffer;
};

} // namespace transfer

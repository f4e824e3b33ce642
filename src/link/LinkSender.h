#pragma once

#include "Identity.h"
#include "LinkError.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>
#include <chrono>
#include <deque>

class QSslSocket;
class QTimer;

namespace peerlink {

// The sending end of a link to one host: a TCP connection, TLS 1.3 presenting this
// installation's identity, then each text as one frame. With a fingerprint pinned (a paired
// host), a peer presenting any other certificate is refused before a byte of any text is
// written. The peer acknowledges each text it has taken whole, so that a link lost before then
// is known to have lost a text. The connection stays open for the texts that follow.
class LinkSender : public QObject {
    Q_OBJECT
public:
    enum class State { Closed, Connecting, Ready };

    // Connecting and the handshake together, unless a test sets another bound.
    static constexpr std::chrono::milliseconds defaultOpenBound{5000};
    // The frames waiting behind the one being written, at most; past it the oldest waiting
    // ones are dropped, so that the peer gets the newest text once the link drains.
    static constexpr qsizetype waitingBound = 64 * 1024 * 1024;
    // How long a link being finished goes on when its sender is destroyed, as the raw wire's
    // connection does at the program's end.
    static constexpr std::chrono::milliseconds finishBound{2000};

    explicit LinkSender(const Identity& identity, QObject* parent = nullptr);
    // A link being finished (finish()) is written on, blocking, for finishBound at most.
    ~LinkSender() override;

    // The certificate the host must present; empty for any (a host not paired).
    void setPinnedFingerprint(const QByteArray& fingerprint) { m_pinned = fingerprint; }
    void setOpenBound(std::chrono::milliseconds bound) { m_openBound = bound; }
    // Binds the connection's own end to this address before connecting (tests).
    void setLocalAddress(const QHostAddress& address) { m_localAddress = address; }

    // Abandons a connection made or under way and starts a new one; returns at once.
    void open(const QHostAddress& host, quint16 port = linkPort);
    // Ends the connection at once, without signals; what was not yet written is dropped.
    void close();
    // Ends the connection once everything handed over is written and acknowledged (when
    // connecting, once the link is up), with an orderly close. A failure until then is told
    // as ever.
    void finish();

    State state() const { return m_state; }
    // The fingerprint of the certificate the host presented, once ready.
    const QByteArray& peerFingerprint() const { return m_peerFingerprint; }

    // Ready: writes the text as one frame (behind those not yet written). Connecting: keeps
    // it, replacing one kept before, to be written once ready. Closed: takes nothing. False
    // when the text was not taken, or is empty, or is too large for a frame.
    bool send(const QByteArray& text);
    // The frame bytes handed over and not yet written to the system.
    qint64 bytesToWrite() const;
    // The texts written or begun that the peer has not yet acknowledged as taken whole.
    qint64 unacknowledged() const { return m_unacknowledged; }

Q_SIGNALS:
    // The link is up and the host's certificate is the pinned one, when one is pinned.
    void ready(const QByteArray& fingerprint);
    // The attempt failed or the link ended; it is closed, and what was kept or waiting is
    // dropped. A link that ends with a text not yet written whole tells it (Kind::Cut).
    void failed(const peerlink::LinkError& error);

private:
    void encrypted();
    void socketFailed();
    void openTimedOut();
    void fail(const LinkError& error);
    void writeWaiting();
    void readAcknowledgements();
    void finishOnceReceived();

    QSslConfiguration m_configuration;
    QSslSocket* m_socket = nullptr;
    QTimer* m_openTimer;
    State m_state = State::Closed;
    bool m_finishing = false;
    QByteArray m_pinned;
    QByteArray m_peerFingerprint;
    QHostAddress m_localAddress;
    std::chrono::milliseconds m_openBound = defaultOpenBound;
    // The texts not yet written whole, the oldest first; of the first, m_written bytes are
    // written after its header.
    std::deque<QByteArray> m_waiting;
    qsizetype m_written = 0;
    // What is still to be handed to the socket, headers included.
    qsizetype m_waitingBytes = 0;
    // What was handed to the TLS socket and is not yet encrypted and written by it.
    qint64 m_inSocket = 0;
    // The texts begun on the link that the peer has not yet acknowledged as taken.
    qint64 m_unacknowledged = 0;
};

} // namespace peerlink

#pragma once

#include "FrameReader.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>
#include <chrono>
#include <functional>

class QSslSocket;
class QTimer;

namespace peerlink {

// One peer's connection to the link listener: its TLS handshake, then its frames, each text
// handed on whole once its last byte is in. A handshake that does not end within its bound,
// and a frame that stops arriving for longer than its bound, end the connection; so does a
// frame that claims more than a text may hold. Whatever the peer does, it only ever ends its
// own connection.
class LinkPeer : public QObject {
    Q_OBJECT
public:
    struct Bounds {
        std::chrono::milliseconds handshake;
        std::chrono::milliseconds frameSilence;
    };
    // Decides, once the handshake has shown the peer's certificate, whether the peer is
    // heard; one refused is closed unread.
    using Filter = std::function<bool(const QHostAddress& from, const QByteArray& fingerprint)>;

    // Takes the accepted descriptor and starts the handshake.
    LinkPeer(qintptr descriptor, const QSslConfiguration& configuration, Bounds bounds,
             Filter filter, QObject* parent = nullptr);

    const QHostAddress& address() const { return m_address; }
    // That of the certificate the peer presented; empty until its handshake has ended.
    const QByteArray& fingerprint() const { return m_fingerprint; }
    bool isHandshaking() const { return !m_finished && !m_socket->isEncrypted(); }
    // Whether a text has begun and not ended: such a peer is not idle.
    bool isInsideText() const { return m_reader.isInsideFrame() || m_reader.hasText(); }
    qsizetype heldBytes() const { return m_reader.heldBytes(); }
    // Ends the connection at once; finished() follows.
    void end();
    // After pairingAsked(): the socket, which becomes the caller's; finished() follows.
    QSslSocket* handOver();

Q_SIGNALS:
    void textReceived(const QByteArray& text, const QHostAddress& from,
                      const QByteArray& fingerprint);
    // The handshake named the pairing protocol, not the link's: the filter has not been asked,
    // and nothing is read; handOver() or end() is for the listener to call.
    void pairingAsked();
    // The bytes held changed; heldBytes() tells how many.
    void heldChanged();
    // The connection is over; the peer may be deleted.
    void finished();

private:
    void encrypted();
    void readFrames();
    void disconnected();

    QSslSocket* m_socket;
    QTimer* m_timer;
    Bounds m_bounds;
    Filter m_filter;
    QHostAddress m_address;
    QByteArray m_fingerprint;
    FrameReader m_reader;
    bool m_finished = false;
};

} // namespace peerlink

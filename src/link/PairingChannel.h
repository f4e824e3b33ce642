#pragma once

#include "Identity.h"
#include "LinkError.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>
#include <chrono>

class QSslSocket;
class QTimer;

namespace peerlink {

// One pairing between two Lemoras, over a TLS connection of its own (pairingProtocol). Once
// the handshake has shown both certificates, each side shows the same code (pairingCode());
// each user confirms or refuses. A side that confirms writes one byte, 'Y'; a side that refuses
// closes. Each side keeps the other's fingerprint only once its own user has confirmed and the
// other's 'Y' has come: anything else the peer sends, a close, or the bound running out ends
// the pairing with nothing kept.
class PairingChannel : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Refused,  // the other side refused, went away, or sent what is no answer
        TimedOut, // no agreement within the bound
        Failed,   // no pairing connection could be had (initiator only)
    };

    // The most time a pairing may take, the users' answers included.
    static constexpr std::chrono::milliseconds defaultBound{60000};

    explicit PairingChannel(const Identity& identity, QObject* parent = nullptr);
    ~PairingChannel() override;

    void setBound(std::chrono::milliseconds bound) { m_bound = bound; }

    // The side that asks: connects to the other's link port; ready() follows the handshake.
    void open(const QHostAddress& host, quint16 port);
    // The side asked: takes a socket whose handshake named the pairing protocol and has ended
    // (it becomes this object's); ready() follows at once, from the event loop.
    void adopt(QSslSocket* socket);

    // This user's answer. Refusing ends the pairing at once, without signals.
    void confirm();
    void refuse();

    const QHostAddress& peerAddress() const { return m_peerAddress; }
    const QByteArray& peerFingerprint() const { return m_peerFingerprint; }
    const QByteArray& code() const { return m_code; }

Q_SIGNALS:
    // Both certificates are known: the code to show.
    void ready(const QByteArray& code);
    // Both users confirmed: the peer's fingerprint is the one to keep.
    void agreed(const QByteArray& fingerprint);
    void ended(peerlink::PairingChannel::Outcome outcome);

private:
    void take(QSslSocket* socket);
    void encrypted();
    void readAnswer();
    void socketEnded();
    void finish(Outcome outcome);
    void agreeWhenBothHave();

    QSslConfiguration m_configuration;
    QByteArray m_ownFingerprint;
    QSslSocket* m_socket = nullptr;
    QTimer* m_timer;
    std::chrono::milliseconds m_bound = defaultBound;
    QHostAddress m_peerAddress;
    QByteArray m_peerFingerprint;
    QByteArray m_code;
    bool m_confirmed = false;
    bool m_peerConfirmed = false;
    bool m_done = false;
};

} // namespace peerlink

Q_DECLARE_METATYPE(peerlink::PairingChannel::Outcome)

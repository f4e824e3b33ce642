#pragma once

#include "link/Identity.h"
#include "link/LinkError.h"
#include "link/PairingChannel.h"
#include "settings/PeerSettings.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>

class QSslSocket;

namespace core {

// Pairing with another Lemora, one pairing at a time, asked by the user (ペアリング in 詳細設定)
// or by a peer. Both sides show the same code; what both users confirmed is kept in the peers
// file, and nothing else. A peer's request never costs more than one dialog: one while another
// pairing is under way is closed unseen, and so is one that comes soon after a request was
// refused or went unanswered, so that a peer cannot raise one dialog after another.
class Pairing : public QObject {
    Q_OBJECT
public:
    enum class Result { Paired, Refused, TimedOut, Failed };

    static constexpr std::chrono::milliseconds defaultRest{5000};

    explicit Pairing(settings::PeerSettings& settings, QObject* parent = nullptr);
    ~Pairing() override;

    // None: every pairing fails. The identity must outlive what it is given to.
    void setIdentity(const peerlink::Identity* identity) { m_identity = identity; }
    // The link port of the other Lemora (tests), and the bound of one pairing.
    void setPort(quint16 port) { m_port = port; }
    void setBound(std::chrono::milliseconds bound) { m_bound = bound; }
    // How long after a peer's request was refused or went unanswered the next is closed unseen.
    void setRest(std::chrono::milliseconds rest) { m_rest = rest; }
    std::chrono::milliseconds rest() const { return m_rest; }

    // The user asks to pair with the destination: `host` as typed, `address` one it resolved
    // to. A pairing already under way, no address or no identity fail at once.
    void ask(const QByteArray& host, const QHostAddress& address);
    // A peer asks: a socket whose handshake named the pairing protocol (it becomes this
    // object's). What is kept is kept for `host`, and the user is shown `name`.
    void offered(QSslSocket* socket, const QByteArray& host, const QString& name);
    // The user's answer to the code shown.
    void confirm();
    void refuse();
    bool isBusy() const { return m_channel != nullptr; }

Q_SIGNALS:
    // The code to show, with the peer; `asking` when this user asked.
    void codeReady(const QByteArray& code, const QString& peer, bool asking);
    // The pairing is over, whichever way. Paired: the peer's fingerprint is kept.
    void finished(core::Pairing::Result result);

private:
    void start(std::unique_ptr<peerlink::PairingChannel> channel, const QByteArray& host,
               const QString& name, bool asking);
    void agreed(const QByteArray& fingerprint);
    void ended(peerlink::PairingChannel::Outcome outcome);
    void done(Result result);

    settings::PeerSettings& m_settings;
    const peerlink::Identity* m_identity = nullptr;
    quint16 m_port = peerlink::linkPort;
    std::chrono::milliseconds m_bound = peerlink::PairingChannel::defaultBound;
    std::chrono::milliseconds m_rest = defaultRest;
    std::unique_ptr<peerlink::PairingChannel> m_channel;
    QByteArray m_host;
    bool m_asking = false;
    // Since a peer's request was last refused or went unanswered.
    QElapsedTimer m_sinceRefusal;
};

} // namespace core

Q_DECLARE_METATYPE(core::Pairing::Result)

#pragma once

#include "link/Identity.h"
#include "link/LinkError.h"
#include "link/LinkListener.h"
#include "transfer/PeerAddress.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace core {

// The link port every copy listens on beside the raw wire's: this installation's identity,
// read or made in the settings folder, and the listener that presents it. A port already
// taken, or an identity that cannot be had, leaves the program without the link, silently:
// the raw wire still carries every text, and description() says why for --verbose.
class LinkPort : public QObject {
    Q_OBJECT
public:
    explicit LinkPort(QObject* parent = nullptr);
    ~LinkPort() override;

    // 0 lets the system choose (tests); the default is peerlink::linkPort.
    void setPort(quint16 port) { m_port = port; }
    quint16 localPort() const;
    // Decides at accept whether a connection from this address is taken.
    void setAcceptFilter(std::function<bool(transfer::PeerAddress from)> filter);
    // Decides once a peer's handshake has shown its certificate's fingerprint whether it is
    // heard; one refused is closed unread.
    void setPeerFilter(
        std::function<bool(transfer::PeerAddress from, const QByteArray& fingerprint)> filter);
    // Takes the connections that ask for a pairing (see peerlink::LinkListener).
    void setPairingHandler(peerlink::LinkListener::PairingHandler handler);
    // Ends the connections the filters now refuse.
    void releaseRefused();

    // Reads the identity from `folder` the first time (making the folder first when
    // `makeFolder`), then listens. Never fails: without the link the program goes on.
    void open(const QString& folder, bool makeFolder);
    void close();
    bool isListening() const;
    // The bytes its peers hold; shedHeaviest() ends the connection of the one holding the
    // most, false when none holds anything.
    qsizetype heldBytes() const { return m_listener != nullptr ? m_listener->heldBytes() : 0; }
    bool shedHeaviest() { return m_listener != nullptr && m_listener->shedHeaviest(); }
    // None until the identity is had.
    peerlink::LinkListener* listener() { return m_listener; }
    // This installation's identity, once open() has had it.
    const std::optional<peerlink::Identity>& identity() const { return m_identity; }
    // Where the link listens and the identity file it presents, or why it does not:
    // "port 9998, identity /path/lemora-link.pem", "none: ...".
    const QString& description() const { return m_description; }

Q_SIGNALS:
    // A link peer's whole text, exactly as it was sent: UTF-8, since only another copy of
    // this program speaks the link.
    void textReceived(const QByteArray& text, transfer::PeerAddress from);
    // The bytes its peers hold grew.
    void heldGrew();
    // open() has ended, with or without the link; description() tells which.
    void opened();

private:
    bool haveIdentity(const QString& folder, bool makeFolder);
    void listen();
    void without(const QString& why);

    quint16 m_port = peerlink::linkPort;
    std::function<bool(transfer::PeerAddress)> m_acceptFilter;
    std::function<bool(transfer::PeerAddress, const QByteArray&)> m_peerFilter;
    peerlink::LinkListener::PairingHandler m_pairingHandler;
    std::optional<peerlink::Identity> m_identity;
    QString m_identityPath;
    peerlink::LinkListener* m_listener = nullptr;
    QString m_description = QStringLiteral("none: not opened");
};

} // namespace core

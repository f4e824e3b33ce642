/*
 * Gets the identity, then creates and starts the listener that presents it, passing its signals on
 * with addresses turned into PeerAddress. open() runs these steps in order, and a step that fails
 * leaves its reason in the description instead of reaching the caller as an error. The identity
 * and the listener outlast close(), so a later open() only has to listen again.
 */
#include "LinkPort.h"

#include "link/IdentityFile.h"
#include "settings/RegularFile.h"

#include <QDir>
#include <QHostAddress>
#include <QSslSocket>
#include <variant>

namespace core {

LinkPort::LinkPort(QObject* parent)
    : QObject(parent) {}

LinkPort::~LinkPort() = default;

quint16 LinkPort::localPort() const {
    return m_listener != nullptr ? m_listener->localPort() : 0;
}

void LinkPort::setAcceptFilter(std::function<bool(transfer::PeerAddress from)> filter) {
    m_acceptFilter = std::move(filter);
}

void LinkPort::setPeerFilter(
    std::function<bool(transfer::PeerAddress from, const QByteArray& fingerprint)> filter) {
    m_peerFilter = std::move(filter);
}

void LinkPort::setPairingHandler(peerlink::LinkListener::PairingHandler handler) {
    m_pairingHandler = std::move(handler);
}

void LinkPort::releaseRefused() {
    if (m_listener != nullptr)
        m_listener->releaseRefused();
}

void LinkPort::open(const QString& folder, bool makeFolder) {
    // An open() while already listening changes nothing and emits no opened().
    if (isListening())
        return;
    // Once an identity is had, `folder` and `makeFolder` are no longer looked at; after a failed
    // load, the next open() tries the file again.
    if (m_identity || haveIdentity(folder, makeFolder))
        listen();
    Q_EMIT opened();
}

bool LinkPort::haveIdentity(const QString& folder, bool makeFolder) {
    if (makeFolder) {
        // A failure to make the folder comes as an exception, and is turned into a description
        // here so that open() can go on to emit opened().
        try {
            settings::regularFile::makeFolders(folder,
                                               QByteArray(peerlink::identityFile::fileName));
        } catch (const std::exception& error) {
            without(QString::fromUtf8(error.what()));
            return false;
        }
    }
    auto loaded = peerlink::identityFile::load(folder);
    if (const auto* error = std::get_if<peerlink::IdentityError>(&loaded)) {
        without(QString::fromUtf8(error->message));
        return false;
    }
    m_identity = std::get<peerlink::Identity>(std::move(loaded));
    m_identityPath = QDir(folder).filePath(QString::fromLatin1(peerlink::identityFile::fileName));
    return true;
}

void LinkPort::listen() {
    // The listener is made once and kept. The port is handed over only here, so setPort() has to
    // come before the first open() that gets this far.
    if (m_listener == nullptr) {
        m_listener = new peerlink::LinkListener(*m_identity, this);
        m_listener->setPort(m_port);
        // The callbacks look the filters and the handler up at each call, so the setters also work
        // once the listener exists. Where no filter is set, every connection passes.
        m_listener->setAcceptFilter([this](const QHostAddress& from) {
            return !m_acceptFilter || m_acceptFilter(transfer::PeerAddress(from.toIPv4Address()));
        });
        m_listener->setPeerFilter([this](const QHostAddress& from, const QByteArray& fingerprint) {
            return !m_peerFilter ||
                   m_peerFilter(transfer::PeerAddress(from.toIPv4Address()), fingerprint);
        });
        m_listener->setPairingHandler([this](QSslSocket* socket) {
            if (m_pairingHandler) {
                m_pairingHandler(socket);
                return;
            }
            // The socket is handed over with the request, so with no handler to take it, it is
            // ended and deleted here.
            socket->abort();
            socket->deleteLater();
        });
        connect(m_listener, &peerlink::LinkListener::textReceived, this,
                [this](const QByteArray& text, const QHostAddress& from, const QByteArray&) {
                    Q_EMIT textReceived(text, transfer::PeerAddress(from.toIPv4Address()));
                });
        connect(m_listener, &peerlink::LinkListener::heldGrew, this, &LinkPort::heldGrew);
    }
    // The listener stays after a failure, which is why isListening() asks it and does not stop at
    // the pointer. The next open() tries again with it.
    if (const auto error = m_listener->listen()) {
        without(QString::fromUtf8(error->message()) + QStringLiteral(" (") + error->detail +
                QLatin1Char(')'));
        return;
    }
    // The listener's own port is shown, since m_port may be 0 for one that the system chooses.
    m_description =
        QStringLiteral("port %1, identity %2").arg(m_listener->localPort()).arg(m_identityPath);
}

void LinkPort::close() {
    if (m_listener != nullptr)
        m_listener->close();
}

bool LinkPort::isListening() const {
    return m_listener != nullptr && m_listener->isListening();
}

void LinkPort::without(const QString& why) {
    m_description = QStringLiteral("none: ") + why;
}

} // namespace core

#include "LinkPeer.h"

#include "Identity.h"
#include "LinkConfiguration.h"

#include <QSslSocket>
#include <QTimer>
#include <algorithm>
#include <unistd.h>
#include <utility>

namespace peerlink {

namespace {

// The plain text Qt holds for us at a time, and what one read takes of it: a peer's bytes
// wait in the kernel rather than in our memory until its reader has room.
constexpr qint64 readChunk = 1024 * 1024;
// Acknowledgements the peer leaves unread, at most: a Lemora reads every one at once.
constexpr qint64 unreadAcknowledgements = 64 * 1024;

} // namespace

LinkPeer::LinkPeer(qintptr descriptor, const QSslConfiguration& configuration, Bounds bounds,
                   Filter filter, QObject* parent)
    : QObject(parent)
    , m_socket(new QSslSocket(this))
    , m_timer(new QTimer(this))
    , m_bounds(bounds)
    , m_filter(std::move(filter)) {
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &LinkPeer::end);
    connect(m_socket, &QSslSocket::encrypted, this, &LinkPeer::encrypted);
    connect(m_socket, &QSslSocket::readyRead, this, &LinkPeer::readFrames);
    connect(m_socket, &QSslSocket::disconnected, this, &LinkPeer::disconnected);
    // A close comes as an error first; the whole texts it came with are still to be read.
    connect(m_socket, &QSslSocket::errorOccurred, this, &LinkPeer::disconnected);
    m_socket->setReadBufferSize(readChunk);
    m_socket->setSslConfiguration(configuration);
    if (!m_socket->setSocketDescriptor(descriptor)) {
        ::close(static_cast<int>(descriptor));
        QTimer::singleShot(0, this, &LinkPeer::end);
        return;
    }
    m_address = m_socket->peerAddress();
    m_timer->start(m_bounds.handshake);
    m_socket->startServerEncryption();
}

void LinkPeer::end() {
    if (m_finished)
        return;
    m_finished = true;
    m_timer->stop();
    m_socket->disconnect(this);
    m_socket->abort();
    Q_EMIT finished();
}

QSslSocket* LinkPeer::handOver() {
    if (m_finished)
        return nullptr;
    m_finished = true;
    m_timer->stop();
    QSslSocket* const socket = std::exchange(m_socket, nullptr);
    socket->disconnect(this);
    socket->setParent(nullptr);
    Q_EMIT finished();
    return socket;
}

void LinkPeer::encrypted() {
    m_timer->stop();
    m_fingerprint = fingerprintOf(m_socket->peerCertificate());
    if (speaksLink(*m_socket, pairingProtocol)) {
        Q_EMIT pairingAsked();
        return;
    }
    if (!speaksLink(*m_socket) || (m_filter && !m_filter(m_address, m_fingerprint))) {
        end();
        return;
    }
    readFrames();
}

void LinkPeer::readFrames() {
    if (m_finished || !m_socket->isEncrypted())
        return;
    const qsizetype heldBefore = m_reader.heldBytes();
    char buffer[64 * 1024];
    while (m_socket->bytesAvailable() > 0) {
        // The bytes of a text under way go straight where the text is kept.
        bool taken = false;
        if (const std::span<char> room = m_reader.bodyRoom(m_socket->bytesAvailable());
            !room.empty()) {
            const qint64 n = m_socket->read(room.data(), static_cast<qint64>(room.size()));
            m_reader.bodyArrived(std::max<qint64>(n, 0));
            taken = n > 0;
        } else {
            const qint64 n = m_socket->read(buffer, sizeof buffer);
            taken = n > 0 && m_reader.arrive(QByteArrayView(buffer, n));
        }
        // The texts whole before a refused frame are handed on all the same.
        while (m_reader.hasText()) {
            m_socket->write(&textAcknowledged, 1);
            Q_EMIT textReceived(m_reader.takeText(), m_address, m_fingerprint);
            if (m_finished)
                return;
        }
        if (m_socket->bytesToWrite() > unreadAcknowledgements) {
            end();
            return;
        }
        if (!taken) {
            end();
            return;
        }
    }
    if (m_reader.isInsideFrame())
        m_timer->start(m_bounds.frameSilence);
    else
        m_timer->stop();
    if (m_reader.heldBytes() != heldBefore)
        Q_EMIT heldChanged();
}

void LinkPeer::disconnected() {
    // Whole texts that came with the close are handed on; a part of one is dropped.
    readFrames();
    end();
}

} // namespace peerlink

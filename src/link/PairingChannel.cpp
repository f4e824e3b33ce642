/*
 * Carries one pairing from a TLS socket to a single outcome. A socket comes in through open() or
 * adopt(), both pass it to take(), and encrypted() then derives the code from the two
 * fingerprints. From there this user's confirm() and the peer's byte may come in either order, and
 * agreeWhenBothHave() acts on whichever is second. Once m_done is set, by agreement, refusal or
 * failure, later calls and socket events change nothing.
 */
#include "PairingChannel.h"

#include "LinkConfiguration.h"
#include "PairingCode.h"

#include <QSslSocket>
#include <QTimer>

namespace peerlink {

namespace {

constexpr char yes = 'Y';

} // namespace

PairingChannel::PairingChannel(const Identity& identity, QObject* parent)
    : QObject(parent)
    , m_configuration(linkConfiguration(identity, pairingProtocol))
    , m_ownFingerprint(identity.fingerprint())
    , m_timer(new QTimer(this)) {
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { finish(Outcome::TimedOut); });
}

PairingChannel::~PairingChannel() {
    if (m_socket != nullptr) {
        // Cut first, so that abort() cannot call slots of an object being destroyed.
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void PairingChannel::open(const QHostAddress& host, quint16 port) {
    auto* socket = new QSslSocket(this);
    socket->setSslConfiguration(m_configuration);
    take(socket);
    connect(socket, &QSslSocket::encrypted, this, &PairingChannel::encrypted);
    socket->connectToHostEncrypted(host.toString(), port);
}

void PairingChannel::adopt(QSslSocket* socket) {
    socket->setParent(this);
    take(socket);
    // The handshake is already over, so the socket will not signal it again. Queuing the call also
    // lets the caller connect to ready() after adopt() returns.
    QTimer::singleShot(0, this, &PairingChannel::encrypted);
}

void PairingChannel::take(QSslSocket* socket) {
    m_socket = socket;
    // An answer is one byte: whatever more a peer sends waits in the kernel, not here.
    m_socket->setReadBufferSize(16);
    connect(m_socket, &QSslSocket::readyRead, this, &PairingChannel::readAnswer);
    connect(m_socket, &QSslSocket::disconnected, this, &PairingChannel::socketEnded);
    connect(m_socket, &QSslSocket::errorOccurred, this, &PairingChannel::socketEnded);
    // Started once, before connecting, so one bound covers connection, handshake and both answers.
    m_timer->start(m_bound);
}

void PairingChannel::encrypted() {
    if (m_done || m_socket == nullptr)
        return;
    if (!m_socket->isEncrypted() || !speaksLink(*m_socket, pairingProtocol)) {
        finish(Outcome::Failed);
        return;
    }
    m_peerAddress = m_socket->peerAddress();
    m_peerFingerprint = fingerprintOf(m_socket->peerCertificate());
    m_code = pairingCode(m_ownFingerprint, m_peerFingerprint);
    Q_EMIT ready(m_code);
    // A byte that came before the code was set was left in the socket by readAnswer(), and may
    // bring no further readyRead().
    readAnswer();
}

void PairingChannel::confirm() {
    if (m_done || m_code.isEmpty() || m_confirmed)
        return;
    m_confirmed = true;
    m_socket->write(&yes, 1);
    agreeWhenBothHave();
}

void PairingChannel::refuse() {
    if (m_done)
        return;
    m_done = true;
    m_timer->stop();
    m_socket->disconnect(this);
    m_socket->abort();
}

void PairingChannel::readAnswer() {
    if (m_done || m_code.isEmpty())
        return;
    while (m_socket->bytesAvailable() > 0) {
        char answer = 0;
        // Just one 'Y' is accepted: of "YY" read together, the first sets m_peerConfirmed and the
        // second ends the pairing as Refused, before agreement is checked.
        if (m_socket->read(&answer, 1) != 1 || answer != yes || m_peerConfirmed) {
            finish(Outcome::Refused);
            return;
        }
        m_peerConfirmed = true;
    }
    agreeWhenBothHave();
}

// A close comes as an error first; an answer that came with it still counts.
void PairingChannel::socketEnded() {
    if (m_done)
        return;
    if (m_code.isEmpty() && !m_socket->isEncrypted()) {
        finish(Outcome::Failed);
        return;
    }
    readAnswer();
    // A 'Y' just read completes the agreement only if this user had already confirmed; otherwise
    // the pairing ends here.
    if (!m_done)
        finish(Outcome::Refused);
}

void PairingChannel::agreeWhenBothHave() {
    if (m_done || !m_confirmed || !m_peerConfirmed)
        return;
    m_done = true;
    m_timer->stop();
    m_socket->disconnect(this);
    // What was written goes before the close.
    m_socket->disconnectFromHost();
    Q_EMIT agreed(m_peerFingerprint);
}

void PairingChannel::finish(Outcome outcome) {
    if (m_done)
        return;
    m_done = true;
    m_timer->stop();
    m_socket->disconnect(this);
    m_socket->abort();
    Q_EMIT ended(outcome);
}

} // namespace peerlink

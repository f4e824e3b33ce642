#include "Sender.h"

#include "PeerPolicy.h"
#include "StepError.h"
#include "transfer/OutgoingConnection.h"

using transfer::OutgoingConnection;

namespace core {

Sender::Sender(OutgoingConnection& connection, PeerPolicy& peers, QObject* parent)
    : QObject(parent)
    , m_connection(connection)
    , m_peers(peers) {
    m_paceTimer.setSingleShot(true);
    // A coarse timer may fire early.
    m_paceTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_paceTimer, &QTimer::timeout, this, [this] { writeWhenDue(); });
    connect(&m_connection, &OutgoingConnection::connected, this, [this] {
        m_pacing.reset();
        if (!m_kept.isEmpty())
            write(std::exchange(m_kept, QByteArray()));
    });
    // The connection is closed before either is told: a slot may open anew.
    connect(&m_connection, &OutgoingConnection::failed, this, [this] { dropKept(); });
    connect(&m_connection, &OutgoingConnection::connectRejected, this, [this] { dropKept(); });
}

void Sender::open() {
    if (m_connection.isConnected())
        return;
    const bool dropped = !std::exchange(m_kept, QByteArray()).isEmpty();
    const auto error = m_connection.open();
    if (dropped)
        Q_EMIT keptTextDropped();
    if (error)
        throw StepError(error->message());
}

void Sender::close() {
    m_paceTimer.stop();
    m_connection.close();
    dropKept();
}

bool Sender::send(const QByteArray& text) {
    switch (m_connection.state()) {
    case OutgoingConnection::State::Closed:
        return false;
    case OutgoingConnection::State::LookingUp:
    case OutgoingConnection::State::Connecting:
        m_kept = text;
        return !text.isEmpty();
    case OutgoingConnection::State::Connected:
        break;
    }
    if (m_paceTimer.isActive() || text.isEmpty()) {
        m_kept = text;
        return !text.isEmpty();
    }
    if (const std::chrono::milliseconds wait = paceWait(); wait.count() > 0) {
        m_kept = text;
        m_paceTimer.start(wait);
        return true;
    }
    return write(text);
}

void Sender::writeWhenDue() {
    // The peer ended the connection while the text waited: it has nowhere to go.
    if (m_connection.state() == OutgoingConnection::State::Closed) {
        dropKept();
        return;
    }
    if (!m_connection.isConnected() || m_kept.isEmpty())
        return;
    if (const std::chrono::milliseconds wait = paceWait(); wait.count() > 0) {
        m_paceTimer.start(wait);
        return;
    }
    write(std::exchange(m_kept, QByteArray()));
}

std::chrono::milliseconds Sender::paceWait() {
    const auto wait = m_pacing.wait(std::chrono::steady_clock::now(),
                                    m_connection.hasUnacknowledged(), m_connection.roundTrip());
    // Rounded up, so that a text never goes early.
    return std::chrono::ceil<std::chrono::milliseconds>(wait);
}

// A write that failed has closed the connection and taken nothing.
bool Sender::write(const QByteArray& text) {
    if (text.isEmpty())
        return false;
    const QList<transfer::PeerAddress>& destination = m_connection.addresses();
    m_peers.noteDestination(destination);
    const charset::Encoded encoded = m_peers.textFor(text, m_connection.host(), destination);
    m_pacing.wrote(std::chrono::steady_clock::now());
    if (m_connection.send(encoded.bytes) == 0)
        return false;
    Q_EMIT textWritten(encoded.replaced);
    return true;
}

void Sender::dropKept() {
    m_paceTimer.stop();
    if (!std::exchange(m_kept, QByteArray()).isEmpty())
        Q_EMIT keptTextDropped();
}

} // namespace core

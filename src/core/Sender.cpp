#include "Sender.h"

#include "PeerPolicy.h"
#include "StepError.h"
#include "transfer/OutgoingConnection.h"

using peerlink::LinkError;
using transfer::OutgoingConnection;
using Way = core::LinkRoute::Way;

namespace core {

Sender::Sender(OutgoingConnection& connection, PeerPolicy& peers, RouteMemory& routes,
               QObject* parent)
    : QObject(parent)
    , m_connection(connection)
    , m_peers(peers)
    , m_route(routes) {
    m_paceTimer.setSingleShot(true);
    // A coarse timer may fire early.
    m_paceTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_paceTimer, &QTimer::timeout, this, [this] { writeWhenDue(); });
    m_raceTimer.setSingleShot(true);
    m_raceTimer.setInterval(raceBound);
    connect(&m_raceTimer, &QTimer::timeout, this, [this] {
        m_raceLost = true;
        keepForRaw();
    });
    connect(&m_connection, &OutgoingConnection::resolved, this,
            [this](const QList<transfer::PeerAddress>& addresses) { beginRoute(addresses); });
    connect(&m_connection, &OutgoingConnection::connected, this, [this] {
        m_pacing.reset();
        if (!m_kept.isEmpty() && keptGoesRaw())
            write(std::exchange(m_kept, QByteArray()));
    });
    // The connection is closed before either is told: a slot may open anew. A text waiting
    // for a link on its way waits on.
    const auto rawFailed = [this] {
        if (keptGoesRaw() || m_route.way() != Way::Trying)
            dropKept();
    };
    connect(&m_connection, &OutgoingConnection::failed, this, rawFailed);
    connect(&m_connection, &OutgoingConnection::connectRejected, this, rawFailed);
    connect(&m_route, &LinkRoute::ready, this, [this] {
        m_raceTimer.stop();
        m_paceTimer.stop();
        m_raceLost = false;
        if (!m_kept.isEmpty())
            writeByLink(std::exchange(m_kept, QByteArray()));
        Q_EMIT wayChanged();
    });
    connect(&m_route, &LinkRoute::failed, this, &Sender::linkFailed);
}

void Sender::setIdentity(const peerlink::Identity& identity) {
    m_route.setIdentity(identity);
    waitForLink();
    Q_EMIT wayChanged();
}

void Sender::beginRoute(const QList<transfer::PeerAddress>& addresses) {
    if (addresses.isEmpty())
        return;
    const QByteArray pinned = m_peers.pinnedFingerprint(m_connection.host(), addresses);
    if (m_route.begin(addresses.first(), pinned))
        m_raceLost = false;
    waitForLink();
    Q_EMIT wayChanged();
}

// A text handed over before the link was tried (the host still looked up, the identity not
// yet had) waits for it from now on, as one handed over now would.
void Sender::waitForLink() {
    if (!m_kept.isEmpty() && m_route.way() == Way::Trying && !m_route.isPaired() && !m_raceLost &&
        !m_raceTimer.isActive())
        m_raceTimer.start();
}

void Sender::open() {
    if (m_connection.isConnected())
        return;
    m_raceTimer.stop();
    const bool dropped = !std::exchange(m_kept, QByteArray()).isEmpty();
    const auto error = m_connection.open();
    if (dropped)
        Q_EMIT keptTextDropped();
    if (error)
        throw StepError(error->message());
}

void Sender::close() {
    m_paceTimer.stop();
    m_raceTimer.stop();
    m_connection.close();
    m_route.end();
    m_raceLost = false;
    dropKept();
}

bool Sender::send(const QByteArray& text) {
    m_resent = false;
    if (text.isEmpty()) {
        if (m_connection.state() != OutgoingConnection::State::Closed || m_route.way() != Way::Raw)
            m_kept.clear();
        return false;
    }
    switch (m_route.way()) {
    case Way::Link:
        return writeByLink(text);
    case Way::Ended:
        m_route.retry();
        return keepForLink(text);
    case Way::Trying:
        return keepForLink(text);
    case Way::Raw:
        break;
    }
    // A paired host is never sent raw: without an identity there is no link, and a text
    // handed over while the destination opens anew waits for the way it resolves to.
    if (m_route.isPaired()) {
        if (!m_route.hasIdentity() || m_connection.state() == OutgoingConnection::State::Closed ||
            m_connection.isConnected())
            return false;
        m_kept = text;
        return true;
    }
    // An address that refused the link is asked again at each text, since its Lemora may
    // have started since: the text waits for the answer as at an opening. One remembered raw
    // is looked at again now and then, without holding the text.
    const bool rememberedRaw = m_route.remembersRaw();
    if (m_route.retryIfDue()) {
        if (!rememberedRaw)
            return keepForLink(text);
        m_raceLost = true;
    }
    return sendRaw(text);
}

bool Sender::keepForLink(const QByteArray& text) {
    if (!m_route.isPaired() && m_raceLost)
        return sendRaw(text);
    m_kept = text;
    if (!m_route.isPaired() && !m_raceTimer.isActive())
        m_raceTimer.start();
    return true;
}

bool Sender::sendRaw(const QByteArray& text) {
    switch (m_connection.state()) {
    case OutgoingConnection::State::Closed:
        return false;
    case OutgoingConnection::State::LookingUp:
    case OutgoingConnection::State::Connecting:
        m_kept = text;
        return true;
    case OutgoingConnection::State::Connected:
        break;
    }
    if (m_paceTimer.isActive()) {
        m_kept = text;
        return true;
    }
    if (const std::chrono::milliseconds wait = paceWait(); wait.count() > 0) {
        m_kept = text;
        m_paceTimer.start(wait);
        return true;
    }
    return write(text);
}

bool Sender::keptGoesRaw() const {
    if (m_route.isPaired())
        return false;
    return m_raceLost || m_route.way() == Way::Raw;
}

void Sender::keepForRaw() {
    if (m_kept.isEmpty() || !keptGoesRaw())
        return;
    if (m_connection.state() == OutgoingConnection::State::Closed) {
        dropKept();
        return;
    }
    if (m_connection.isConnected() && !m_paceTimer.isActive())
        sendRaw(std::exchange(m_kept, QByteArray()));
}

void Sender::linkFailed(const LinkError& error) {
    Q_EMIT wayChanged();
    if (error.kind == LinkError::Kind::Lost)
        return;
    // A text cut by the link's end is written again, once, on a link opened anew.
    if (error.kind == LinkError::Kind::Cut && !m_resent && !m_linkNewest.isEmpty()) {
        m_resent = true;
        if (m_kept.isEmpty())
            m_kept = m_linkNewest;
        if (m_route.retry()) {
            if (!m_route.isPaired())
                m_raceTimer.start();
            return;
        }
    }
    m_raceTimer.stop();
    // Told when it cost a text: an attempt made ahead of any, as at start-up, says nothing.
    if (error.kind == LinkError::Kind::WrongCertificate && !m_kept.isEmpty())
        Q_EMIT linkRefused(error.message());
    if (m_route.isPaired()) {
        dropKept();
        return;
    }
    // Not a Lemora after all, or not now: the raw wire takes the text. A link that was up
    // and could not be had again leaves the way to it open for the next texts.
    if (m_route.way() != Way::Raw)
        m_raceLost = true;
    keepForRaw();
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

// Between two Lemoras nothing is converted: the text goes as the user copied it.
bool Sender::writeByLink(const QByteArray& text) {
    m_peers.noteDestination(m_connection.addresses());
    if (!m_route.send(text))
        return false;
    m_linkNewest = text;
    Q_EMIT textWritten(0);
    return true;
}

void Sender::dropKept() {
    m_paceTimer.stop();
    m_raceTimer.stop();
    if (!std::exchange(m_kept, QByteArray()).isEmpty())
        Q_EMIT keptTextDropped();
}

} // namespace core

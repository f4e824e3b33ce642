/*
 * Keeps one LinkSender aimed at the current destination and derives the way from the sender's
 * state, the pin and whether the link has been up. begin() sets the destination, attempt() opens
 * the link, and the outcome comes back through the sender's signals, which update the memory
 * before this class emits its own. Both begin() and setIdentity() may come first: the attempt
 * waits until there is a sender and a destination.
 */
#include "LinkRoute.h"

#include "link/LinkSender.h"

#include <QHostAddress>

namespace core {

using peerlink::LinkError;
using peerlink::LinkSender;

LinkRoute::LinkRoute(RouteMemory& memory, QObject* parent)
    : QObject(parent)
    , m_memory(memory)
    , m_port(peerlink::linkPort) {}

LinkRoute::~LinkRoute() = default;

void LinkRoute::setIdentity(const peerlink::Identity& identity) {
    // The first identity is kept; later calls do nothing.
    if (m_sender)
        return;
    m_sender = std::make_unique<LinkSender>(identity);
    connect(m_sender.get(), &LinkSender::ready, this, [this] {
        m_wasUp = true;
        m_memory.linked(m_address);
        Q_EMIT ready();
    });
    connect(m_sender.get(), &LinkSender::failed, this, &LinkRoute::attemptFailed);
    // The destination begun without a sender is begun again. Address and pin are the same, but a
    // Closed sender still lets begin() go on to the attempt.
    if (m_begun && !m_ended)
        begin(m_address, m_pinned);
}

bool LinkRoute::begin(transfer::PeerAddress address, const QByteArray& pinned) {
    // Worked out before the flags below are overwritten: after end(), even the same address counts
    // as new.
    const bool same = m_begun && !m_ended && address == m_address && pinned == m_pinned;
    m_begun = true;
    m_ended = false;
    if (same && m_sender && m_sender->state() != LinkSender::State::Closed)
        return false;
    m_address = address;
    m_pinned = pinned;
    m_wasUp = false;
    if (!m_sender)
        return true;
    m_sender->close();
    if (isPaired() || m_memory.triesLink(address, RouteMemory::Clock::now()))
        attempt();
    return true;
}

bool LinkRoute::retry() {
    // Only a Closed sender is opened again, so an attempt on its way is not disturbed.
    if (!m_sender || !m_begun || m_ended || m_sender->state() != LinkSender::State::Closed)
        return false;
    attempt();
    return true;
}

bool LinkRoute::retryIfDue() {
    // retry() comes last because it acts. A paired host that was begun is never Raw once there is
    // a sender, so it is tried again through retry() only.
    return way() == Way::Raw && m_memory.triesLink(m_address, RouteMemory::Clock::now()) && retry();
}

void LinkRoute::end() {
    m_ended = true;
    if (m_sender)
        m_sender->finish();
}

LinkRoute::Way LinkRoute::way() const {
    if (!m_sender || !m_begun || m_ended)
        return Way::Raw;
    switch (m_sender->state()) {
    case LinkSender::State::Ready:
        return Way::Link;
    case LinkSender::State::Connecting:
        return Way::Trying;
    case LinkSender::State::Closed:
        break;
    }
    // A closed link to a paired host stays Ended, so its texts are not taken for raw ones.
    return isPaired() || m_wasUp ? Way::Ended : Way::Raw;
}

bool LinkRoute::send(const QByteArray& text) {
    return way() == Way::Link && m_sender->send(text);
}

void LinkRoute::attempt() {
    m_sender->setPinnedFingerprint(m_pinned);
    m_sender->open(QHostAddress(m_address.toIPv4()), m_port);
}

// An unpaired link that goes down as Lost keeps m_wasUp and is Ended; if the retry then fails with
// a kind not listed below, the way falls back to Raw. The flag is settled before failed() goes
// out, so that way() is already right for its receivers.
void LinkRoute::attemptFailed(const LinkError& error) {
    m_memory.failed(m_address, error.kind, RouteMemory::Clock::now());
    // What an ended link was still writing was abandoned with it.
    if (m_ended)
        return;
    // A Lemora that no longer answers after its link went down is raw for now.
    if (error.kind != LinkError::Kind::Lost && error.kind != LinkError::Kind::Cut &&
        error.kind != LinkError::Kind::WrongCertificate)
        m_wasUp = false;
    Q_EMIT failed(error);
}

} // namespace core

#include "ConnectionAttempt.h"

#include "ConnectionDrain.h"
#include "SocketEnd.h"

#include <QSocketNotifier>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace transfer {

namespace {

// A destination that cannot be reached is the connection's own outcome, whenever the system
// tells it, like a refusal or a time-out.
bool isUnreachable(int code) {
    return code == ENETUNREACH || code == EHOSTUNREACH || code == ECONNREFUSED || code == ETIMEDOUT;
}

} // namespace

bool OutgoingConnection::Attempt::awaitsLookupOf(const QByteArray& host) const {
    return m_state == State::LookingUp && m_lookupHost == host;
}

void OutgoingConnection::Attempt::lookedUp(const LookupResult& result) {
    if (!m_connection->isCurrent(this))
        return;
    m_lookupHost.clear();
    if (result.code != 0) {
        m_connection->attemptFailed(this, SocketError{SocketError::Operation::Lookup, result.code});
        return;
    }
    m_addresses = result.addresses;
    m_connection->m_addresses = m_addresses;
    connectTo(result.addresses.first());
}

void OutgoingConnection::Attempt::connectLater(PeerAddress address) {
    m_addresses = {address};
    m_connection->m_addresses = m_addresses;
    QMetaObject::invokeMethod(
        this, [this, address] { connectTo(address); }, Qt::QueuedConnection);
}

qsizetype OutgoingConnection::Attempt::send(const QByteArray& text) {
    if (m_state != State::Connected) {
        m_kept = text;
        return text.size();
    }
    if (text.isEmpty())
        return 0;
    const TextShaper& shaper = m_connection->m_textShaper;
    m_queue.push(shaper ? shaper(text, m_addresses) : text);
    return flush() ? text.size() : 0;
}

void OutgoingConnection::Attempt::abandon() {
    m_lookupHost.clear();
    disableNotifiers();
    if (m_descriptor >= 0) {
        // A peer that has part of a text, from a connection that ends under it, must not
        // take that part for the whole.
        if (m_queue.hasTextBegun())
            closeWithReset(std::exchange(m_descriptor, -1));
        else
            ::close(std::exchange(m_descriptor, -1));
    }
    m_kept.clear();
}

void OutgoingConnection::Attempt::connectTo(PeerAddress address) {
    if (!m_connection->isCurrent(this) || m_state != State::LookingUp)
        return;
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(m_port);
    destination.sin_addr.s_addr = htonl(address.toIPv4());
    if (::connect(m_descriptor, reinterpret_cast<const sockaddr*>(&destination),
                  sizeof destination) == 0) {
        connected();
        return;
    }
    const int code = errno;
    if (code == EINPROGRESS || code == EINTR) {
        m_state = State::Connecting;
        m_writeNotifier = new QSocketNotifier(m_descriptor, QSocketNotifier::Write, this);
        connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] { writeReady(); });
        return;
    }
    const SocketError error{SocketError::Operation::Connect, code};
    // A request the system rejects at once for any other reason (an address it cannot
    // assign, an invalid route) is not the destination's answer: it is shown.
    if (isUnreachable(code))
        m_connection->attemptFailed(this, error);
    else
        m_connection->attemptRejected(this, error);
}

void OutgoingConnection::Attempt::connected() {
    m_state = State::Connected;
    if (m_writeNotifier == nullptr) {
        m_writeNotifier = new QSocketNotifier(m_descriptor, QSocketNotifier::Write, this);
        connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] { writeReady(); });
    }
    // Written to only while texts wait; the read side tells of the peer's close or reset.
    m_writeNotifier->setEnabled(false);
    m_readNotifier = new QSocketNotifier(m_descriptor, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, [this] { readReady(); });
    if (!m_kept.isEmpty())
        send(std::exchange(m_kept, QByteArray()));
}

void OutgoingConnection::Attempt::writeReady() {
    if (!m_connection->isCurrent(this))
        return;
    if (m_state == State::Connected) {
        flush();
        return;
    }
    int code = 0;
    socklen_t length = sizeof code;
    if (::getsockopt(m_descriptor, SOL_SOCKET, SO_ERROR, &code, &length) < 0)
        code = errno;
    if (code != 0) {
        m_connection->attemptFailed(this, SocketError{SocketError::Operation::Connect, code});
        return;
    }
    connected();
}

void OutgoingConnection::Attempt::readReady() {
    if (!m_connection->isCurrent(this))
        return;
    const int end = discardIncoming(m_descriptor);
    if (end == stillOpen)
        return;
    // The peer's orderly close simply ends the connection.
    if (end == endOfStream)
        m_connection->endAttempt();
    else
        m_connection->attemptFailed(this, SocketError{SocketError::Operation::Disconnect, end});
}

bool OutgoingConnection::Attempt::flush() {
    if (const int code = m_queue.writeTo(m_descriptor); code != 0) {
        m_connection->attemptFailed(this, SocketError{SocketError::Operation::Send, code});
        return false;
    }
    m_writeNotifier->setEnabled(!m_queue.isEmpty());
    return true;
}

void OutgoingConnection::Attempt::disableNotifiers() {
    // Deleted with the attempt: this may run inside one of their own signals.
    if (m_readNotifier != nullptr)
        m_readNotifier->setEnabled(false);
    if (m_writeNotifier != nullptr)
        m_writeNotifier->setEnabled(false);
}
void OutgoingConnection::Attempt::closeConnected(QObject* owner) {
    disableNotifiers();
    const int descriptor = std::exchange(m_descriptor, -1);
    // What the system takes now reaches the peer even when the program ends right after.
    if (m_queue.writeTo(descriptor) != 0)
        ::close(descriptor);
    else if (m_queue.isEmpty())
        closeOrderly(descriptor);
    else
        new Drain(descriptor, std::move(m_queue), owner);
}

} // namespace transfer

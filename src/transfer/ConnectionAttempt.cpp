#include "ConnectionAttempt.h"

#include "ConnectionDrain.h"
#include "SocketEnd.h"

#include <QSocketNotifier>
#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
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

ConnectionAttempt::ConnectionAttempt(int descriptor, quint16 port, QObject* parent)
    : QObject(parent)
    , m_descriptor(descriptor)
    , m_port(port) {}

ConnectionAttempt::~ConnectionAttempt() {
    abandon();
}

bool ConnectionAttempt::awaitsLookupOf(const QByteArray& host) const {
    return m_state == State::LookingUp && m_lookupHost == host;
}

void ConnectionAttempt::lookedUp(const LookupResult& result) {
    if (m_state != State::LookingUp)
        return;
    m_lookupHost.clear();
    if (result.code != 0) {
        fail(&ConnectionAttempt::failed, SocketError{SocketError::Operation::Lookup, result.code});
        return;
    }
    Q_EMIT resolved(result.addresses);
    connectTo(result.addresses.first());
}

void ConnectionAttempt::connectLater(PeerAddress address) {
    QMetaObject::invokeMethod(
        this,
        [this, address] {
            if (m_state != State::LookingUp)
                return;
            Q_EMIT resolved({address});
            connectTo(address);
        },
        Qt::QueuedConnection);
}

qsizetype ConnectionAttempt::send(const QByteArray& text) {
    if (m_state != State::Connected || text.isEmpty())
        return 0;
    m_queue.push(text);
    return flush() ? text.size() : 0;
}

bool ConnectionAttempt::hasUnacknowledged() const {
    if (m_state != State::Connected)
        return false;
    if (!m_queue.isEmpty())
        return true;
    // For TCP the system counts what it has written and the peer not yet acknowledged.
    int waiting = 0;
    return ::ioctl(m_descriptor, SIOCOUTQ, &waiting) == 0 && waiting > 0;
}

std::chrono::microseconds ConnectionAttempt::roundTrip() const {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (m_state != State::Connected ||
        ::getsockopt(m_descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) < 0 ||
        length < offsetof(tcp_info, tcpi_rttvar))
        return std::chrono::microseconds::zero();
    return std::chrono::microseconds(info.tcpi_rtt);
}

void ConnectionAttempt::abandon() {
    m_state = State::Ended;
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
}

void ConnectionAttempt::fail(void (ConnectionAttempt::*signal)(const SocketError&),
                             const SocketError& error) {
    abandon();
    Q_EMIT(this->*signal)(error);
}

void ConnectionAttempt::connectTo(PeerAddress address) {
    // A slot of resolved() may have abandoned the attempt.
    if (m_state != State::LookingUp)
        return;
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(m_port);
    destination.sin_addr.s_addr = htonl(address.toIPv4());
    if (::connect(m_descriptor, reinterpret_cast<const sockaddr*>(&destination),
                  sizeof destination) == 0) {
        becomeConnected();
        return;
    }
    const int code = errno;
    if (code == EINPROGRESS || code == EINTR) {
        m_state = State::Connecting;
        m_writeNotifier = new QSocketNotifier(m_descriptor, QSocketNotifier::Write, this);
        connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] { writeReady(); });
        return;
    }
    // A request the system rejects at once for any other reason (an address it cannot
    // assign, an invalid route) is not the destination's answer: it is shown.
    fail(isUnreachable(code) ? &ConnectionAttempt::failed : &ConnectionAttempt::rejected,
         SocketError{SocketError::Operation::Connect, code});
}

void ConnectionAttempt::becomeConnected() {
    m_state = State::Connected;
    if (m_writeNotifier == nullptr) {
        m_writeNotifier = new QSocketNotifier(m_descriptor, QSocketNotifier::Write, this);
        connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] { writeReady(); });
    }
    // Written to only while texts wait; the read side tells of the peer's close or reset.
    m_writeNotifier->setEnabled(false);
    m_readNotifier = new QSocketNotifier(m_descriptor, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, [this] { readReady(); });
    Q_EMIT connected();
}

void ConnectionAttempt::writeReady() {
    if (m_state == State::Connected) {
        flush();
        return;
    }
    if (m_state != State::Connecting)
        return;
    int code = 0;
    socklen_t length = sizeof code;
    if (::getsockopt(m_descriptor, SOL_SOCKET, SO_ERROR, &code, &length) < 0)
        code = errno;
    if (code != 0) {
        fail(&ConnectionAttempt::failed, SocketError{SocketError::Operation::Connect, code});
        return;
    }
    becomeConnected();
}

void ConnectionAttempt::readReady() {
    if (m_state != State::Connected)
        return;
    const int end = discardIncoming(m_descriptor);
    if (end == stillOpen)
        return;
    // The peer's orderly close simply ends the connection.
    if (end == endOfStream) {
        abandon();
        Q_EMIT ended();
    } else {
        fail(&ConnectionAttempt::failed, SocketError{SocketError::Operation::Disconnect, end});
    }
}

bool ConnectionAttempt::flush() {
    if (const int code = m_queue.writeTo(m_descriptor); code != 0) {
        fail(&ConnectionAttempt::failed, SocketError{SocketError::Operation::Send, code});
        return false;
    }
    m_writeNotifier->setEnabled(!m_queue.isEmpty());
    return true;
}

void ConnectionAttempt::disableNotifiers() {
    // Deleted with the attempt: this may run inside one of their own signals.
    if (m_readNotifier != nullptr)
        m_readNotifier->setEnabled(false);
    if (m_writeNotifier != nullptr)
        m_writeNotifier->setEnabled(false);
}

void ConnectionAttempt::closeConnected(QObject* owner) {
    disableNotifiers();
    m_state = State::Ended;
    const int descriptor = std::exchange(m_descriptor, -1);
    // What the system takes now reaches the peer even when the program ends right after.
    if (m_queue.writeTo(descriptor) != 0)
        ::close(descriptor);
    else if (m_queue.isEmpty())
        closeOrderly(descriptor);
    else
        new ConnectionDrain(descriptor, std::move(m_queue), owner);
}

} // namespace transfer

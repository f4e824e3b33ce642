/*
 * Runs one outgoing connection by handing each opening to a fresh ConnectionAttempt and passing on
 * what it reports. An opening makes the socket first, then either connects straight to a dotted
 * address or asks the shared lookup, whose results come back through the callback set in the
 * constructor. The pointer to the current attempt is the state everything turns on: state, sending
 * and measurements are read through it, and signals of an attempt it no longer points to are
 * dropped.
 */
#include "OutgoingConnection.h"

#include "ConnectionAttempt.h"
#include "HostLookup.h"

#include <algorithm>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace transfer {

namespace {

// Plain arithmetic on A to Z, so the result does not depend on the locale as tolower() would: 'Q'
// gives 'q', while bytes above 127 stay as they are.
char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::optional<PeerAddress> dottedAddress(const QByteArray& host) {
    in_addr literal{};
    if (host.contains('\0') || ::inet_pton(AF_INET, host.constData(), &literal) != 1)
        return std::nullopt;
    // inet_pton() writes network byte order, PeerAddress takes host order.
    return PeerAddress(ntohl(literal.s_addr));
}

} // namespace

OutgoingConnection::OutgoingConnection(QObject* parent)
    : QObject(parent)
    , m_lookup(std::make_unique<Lookup>(
          this, [this](const QByteArray& host, const LookupResult& result) {
              // A result for an attempt since abandoned, or for another host, goes nowhere.
              if (m_attempt != nullptr && m_attempt->awaitsLookupOf(host))
                  m_attempt->lookedUp(result);
              // One result may serve both the attempt and a repeated lookup, so this is checked
              // whether or not the attempt took it.
              if (m_lookingUpAgain.isEmpty() || !sameHost(host, m_lookingUpAgain))
                  return;
              // Cleared before the signal, so that a slot may call lookUpAgain() and have its
              // request kept.
              m_lookingUpAgain.clear();
              // A failed lookup keeps what the name stood for before.
              if (result.code == 0 && sameHost(host, m_host) && result.addresses != m_addresses) {
                  m_addresses = result.addresses;
                  Q_EMIT resolved(m_addresses);
              }
          })) {}

OutgoingConnection::~OutgoingConnection() {
    close();
}

const QByteArray& OutgoingConnection::host() const {
    return m_host;
}

// A host that differs only in letter case returns early: the earlier spelling and its addresses
// stay, even while connected.
bool OutgoingConnection::setHost(const QByteArray& host) {
    if (sameHost(host, m_host))
        return true;
    if (isConnected())
        return false;
    // An attempt already under way goes on with the host it started with.
    m_host = host;
    m_addresses.clear();
    return true;
}

quint16 OutgoingConnection::port() const {
    return m_port;
}

void OutgoingConnection::setPort(quint16 port) {
    m_port = port;
}

OutgoingConnection::State OutgoingConnection::state() const {
    if (m_attempt == nullptr)
        return State::Closed;
    switch (m_attempt->state()) {
    case ConnectionAttempt::State::LookingUp:
        return State::LookingUp;
    case ConnectionAttempt::State::Connecting:
        return State::Connecting;
    case ConnectionAttempt::State::Connected:
        return State::Connected;
    case ConnectionAttempt::State::Ended:
        break;
    }
    return State::Closed;
}

// A missing host goes out as failed() and the caller gets no error; only a socket that could not
// be made is returned.
std::optional<SocketError> OutgoingConnection::open() {
    if (isConnected())
        return std::nullopt;
    // Nothing of an earlier attempt is reused: every opening starts afresh.
    endAttempt();
    const std::optional<SocketError> error = startAttempt();
    if (error && error->operation == SocketError::Operation::NoHost) {
        Q_EMIT failed(*error);
        return std::nullopt;
    }
    return error;
}

// The socket comes before the check of the host, so with both an empty host and no descriptor to
// be had, the Create error is the one given.
std::optional<SocketError> OutgoingConnection::startAttempt() {
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return SocketError{SocketError::Operation::Create, errno};
    if (m_host.isEmpty()) {
        ::close(descriptor);
        return SocketError{SocketError::Operation::NoHost, 0};
    }
    m_attempt = new ConnectionAttempt(descriptor, m_port, this);
    // Connected before the attempt is set going, so that none of its signals is missed.
    follow(m_attempt);
    if (const auto address = dottedAddress(m_host))
        m_attempt->connectLater(*address);
    else {
        // The attempt learns the host first, since the callback hands it a result only if
        // awaitsLookupOf() matches.
        m_attempt->lookUp(m_host);
        m_lookup->lookUp(m_host);
    }
    return std::nullopt;
}

// What an attempt reports is told on while it is the current one; it is over before anyone
// hears of its end, so that a slot may open anew.
void OutgoingConnection::follow(ConnectionAttempt* attempt) {
    const auto current = [this, attempt] { return attempt == m_attempt; };
    connect(attempt, &ConnectionAttempt::resolved, this,
            [this, current](const QList<PeerAddress>& addresses) {
                if (!current())
                    return;
                m_addresses = addresses;
                Q_EMIT resolved(addresses);
            });
    connect(attempt, &ConnectionAttempt::connected, this, [this, current] {
        if (current())
            Q_EMIT connected();
    });
    connect(attempt, &ConnectionAttempt::failed, this, [this, current](const SocketError& error) {
        if (!current())
            return;
        // The attempt is only marked for later deletion here, so it outlives this handler, which
        // runs inside its own signal.
        endAttempt();
        Q_EMIT failed(error);
    });
    connect(attempt, &ConnectionAttempt::rejected, this, [this, current](const SocketError& error) {
        if (!current())
            return;
        endAttempt();
        Q_EMIT connectRejected(error);
    });
    // The peer's orderly close simply ends the connection.
    connect(attempt, &ConnectionAttempt::ended, this, [this, current] {
        if (current())
            endAttempt();
    });
}

// The pointer is cleared first: state() is Closed from then on, and whatever the attempt still
// reports is no longer passed on.
void OutgoingConnection::close() {
    ConnectionAttempt* attempt = std::exchange(m_attempt, nullptr);
    if (attempt == nullptr)
        return;
    if (attempt->state() == ConnectionAttempt::State::Connected)
        attempt->closeConnected(this);
    else
        attempt->abandon();
    // Deleted later: this may run inside one of the attempt's own events.
    attempt->deleteLater();
}

void OutgoingConnection::lookUpAgain() {
    if (m_host.isEmpty() || dottedAddress(m_host))
        return;
    // Marks the result as wanted even without an attempt; the constructor's callback compares it
    // with the host and emits resolved() only if the list differs.
    m_lookingUpAgain = m_host;
    m_lookup->lookUp(m_host);
}

qsizetype OutgoingConnection::send(const QByteArray& text) {
    return m_attempt != nullptr ? m_attempt->send(text) : 0;
}

bool OutgoingConnection::hasUnacknowledged() const {
    return m_attempt != nullptr && m_attempt->hasUnacknowledged();
}

std::chrono::microseconds OutgoingConnection::roundTrip() const {
    return m_attempt != nullptr ? m_attempt->roundTrip() : std::chrono::microseconds::zero();
}

// The four-iterator std::equal also compares lengths: "Host.Example" equals "host.example", but
// "host" does not equal "host.".
bool OutgoingConnection::sameHost(const QByteArray& a, const QByteArray& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

// Unlike close(), abandons the attempt even if it was connected. Does nothing when there is none.
void OutgoingConnection::endAttempt() {
    ConnectionAttempt* attempt = std::exchange(m_attempt, nullptr);
    if (attempt == nullptr)
        return;
    attempt->abandon();
    attempt->deleteLater();
}

} // namespace transfer

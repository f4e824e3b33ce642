#include "OutgoingConnection.h"

#include "ConnectionAttempt.h"
#include "HostLookup.h"

#include <algorithm>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace transfer {

namespace {

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

OutgoingConnection::OutgoingConnection(QObject* parent)
    : QObject(parent)
    , m_lookup(std::make_unique<Lookup>(
          this, [this](const QByteArray& host, const LookupResult& result) {
              // A result for an attempt since abandoned, or for another host, goes nowhere.
              if (m_attempt != nullptr && m_attempt->awaitsLookupOf(host))
                  m_attempt->lookedUp(result);
          })) {}

OutgoingConnection::~OutgoingConnection() {
    // Nobody hears of a text dropped here: whoever would is being destroyed too.
    endConnection();
}

const QByteArray& OutgoingConnection::host() const {
    return m_host;
}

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
    return m_attempt != nullptr ? m_attempt->state() : State::Closed;
}

std::optional<SocketError> OutgoingConnection::open() {
    if (isConnected())
        return std::nullopt;
    // Nothing of an earlier attempt is reused: every opening starts afresh.
    const bool dropped = endAttempt();
    const std::optional<SocketError> error = startAttempt();
    // Told once the new attempt stands, so that a slot finds the connection as it now is.
    if (dropped)
        Q_EMIT keptTextDropped();
    if (error && error->operation == SocketError::Operation::NoHost) {
        Q_EMIT failed(*error);
        return std::nullopt;
    }
    return error;
}

std::optional<SocketError> OutgoingConnection::startAttempt() {
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return SocketError{SocketError::Operation::Create, errno};
    if (m_host.isEmpty()) {
        ::close(descriptor);
        return SocketError{SocketError::Operation::NoHost, 0};
    }
    m_attempt = new Attempt(this, descriptor, m_port);
    in_addr literal{};
    if (!m_host.contains('\0') && ::inet_pton(AF_INET, m_host.constData(), &literal) == 1)
        m_attempt->connectLater(PeerAddress(ntohl(literal.s_addr)));
    else {
        m_attempt->lookUp(m_host);
        m_lookup->lookUp(m_host);
    }
    return std::nullopt;
}

void OutgoingConnection::close() {
    if (endConnection())
        Q_EMIT keptTextDropped();
}

bool OutgoingConnection::endConnection() {
    Attempt* attempt = std::exchange(m_attempt, nullptr);
    if (attempt == nullptr)
        return false;
    const bool dropped = attempt->hasKeptText();
    if (attempt->state() == State::Connected)
        attempt->closeConnected(this);
    else
        attempt->abandon();
    // Deleted later: this may run inside one of the attempt's own events.
    attempt->deleteLater();
    return dropped;
}

void OutgoingConnection::setTextShaper(TextShaper shaper) {
    m_textShaper = std::move(shaper);
}

qsizetype OutgoingConnection::send(const QByteArray& text) {
    return m_attempt != nullptr ? m_attempt->send(text) : 0;
}

bool OutgoingConnection::sameHost(const QByteArray& a, const QByteArray& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

bool OutgoingConnection::endAttempt() {
    Attempt* attempt = std::exchange(m_attempt, nullptr);
    if (attempt == nullptr)
        return false;
    const bool dropped = attempt->hasKeptText();
    attempt->abandon();
    attempt->deleteLater();
    return dropped;
}

void OutgoingConnection::attemptFailed(Attempt* attempt, const SocketError& error) {
    if (!isCurrent(attempt))
        return;
    const bool dropped = endAttempt();
    // A slot may open anew from here: the attempt is over before anyone hears of it.
    if (dropped)
        Q_EMIT keptTextDropped();
    Q_EMIT failed(error);
}

void OutgoingConnection::attemptRejected(Attempt* attempt, const SocketError& error) {
    if (!isCurrent(attempt))
        return;
    const bool dropped = endAttempt();
    if (dropped)
        Q_EMIT keptTextDropped();
    Q_EMIT connectRejected(error);
}

} // namespace transfer

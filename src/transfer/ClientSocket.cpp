/*
 * Keeps the host and port of one outgoing connection and leaves opening, closing and state to the
 * socket object it owns. Both values are handed over only when SetActive(true) opens, so a later
 * change waits for the next opening.
 */
#include "ClientSocket.h"

#include "SocketErrors.h"
#include "platform/Exceptions.h"

#include <algorithm>

namespace transfer {

namespace {

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

TClientSocket::TClientSocket(QObject* parent)
    : QObject(parent)
    , m_socket(new TClientWinSocket(
          [this](TErrorEvent event, int code) {
              return NotifyError(OnError, this, m_socket, event, code);
          },
          this)) {}

TClientSocket::~TClientSocket() = default;

bool TClientSocket::Active() const {
    return m_socket->state() == ClientState::Connected;
}

void TClientSocket::SetActive(bool active) {
    // A pending attempt counts as inactive: false leaves it running, true abandons it and opens
    // anew.
    if (active == Active())
        return;
    if (active)
        m_socket->open(m_host, m_port);
    else
        m_socket->close();
}

QByteArray TClientSocket::Host() const {
    return m_host;
}

void TClientSocket::SetHost(const QByteArray& host) {
    // Tested before the connected check, so "HOST" over "host" raises nothing while connected; the
    // old spelling stays.
    if (SameHost(host, m_host))
        return;
    if (Active())
        throw platform::ESocketError(QByteArrayLiteral("ソケットを使用中は値を変更できません"));
    m_host = host;
}

quint16 TClientSocket::Port() const {
    return m_port;
}

void TClientSocket::SetPort(quint16 port) {
    m_port = port;
}

TClientSocket::State TClientSocket::state() const {
    return m_socket->state();
}

TCustomWinSocket* TClientSocket::Socket() {
    return m_socket;
}

bool TClientSocket::SameHost(const QByteArray& a, const QByteArray& b) {
    // Both ends are passed, so texts of different lengths compare unequal without reading past the
    // shorter.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

} // namespace transfer

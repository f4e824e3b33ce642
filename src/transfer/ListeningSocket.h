#pragma once

#include "SocketError.h"

#include <QtGlobal>
#include <optional>

namespace transfer {

// A TCP/IPv4 socket bound to a port of every local interface and listening with the system's
// longest queue, or the error that kept it from being one. The program makes it first thing,
// so that peers are taken into the system's queue from its first moments; the listener adopts
// it at its own step of start-up, where a failure is shown.
class ListeningSocket {
public:
    static ListeningSocket open(quint16 port);

    ListeningSocket(ListeningSocket&& other) noexcept;
    ListeningSocket& operator=(ListeningSocket&& other) noexcept;
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;
    // Closes a socket nobody took.
    ~ListeningSocket();

    const std::optional<SocketError>& error() const { return m_error; }
    // The descriptor, now the caller's; -1 where the socket could not be made.
    int release();

private:
    ListeningSocket() = default;

    int m_descriptor = -1;
    std::optional<SocketError> m_error;
};

} // namespace transfer

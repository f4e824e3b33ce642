#pragma once

#include "PeerAddress.h"
#include "SocketError.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <chrono>
#include <memory>
#include <optional>

namespace transfer {

class ConnectionAttempt;

// The outgoing connection: at most one TCP/IPv4 connection to host:port over a non-blocking
// POSIX socket. Opening looks the host up on a thread of its own, one lookup at a time
// (never waited for: an abandoned lookup is simply ignored when it ends, and one still under
// way serves a new opening of the same host) and connects without blocking. A made
// connection writes every text whole, in the order handed over; one that ends while a text is
// partly written ends with a reset, so that the peer never takes a part for the whole. Each
// opening is a ConnectionAttempt of its own.
class OutgoingConnection : public QObject {
    Q_OBJECT
public:
    enum class State { Closed, LookingUp, Connecting, Connected };

    explicit OutgoingConnection(QObject* parent = nullptr);
    // Closes as close() does. What is still to be written of an earlier close is written
    // here, blocking, until its time is up: the program ends right after destroying its
    // connection.
    ~OutgoingConnection() override;

    const QByteArray& host() const;
    // Hosts that differ only in ASCII letter case are the same host. A different host is
    // refused (false) while connected.
    bool setHost(const QByteArray& host);
    quint16 port() const;
    void setPort(quint16 port);

    State state() const;
    bool isConnected() const { return state() == State::Connected; }

    // Starts a new attempt, abandoning one still pending, and returns at once. Gives the error
    // when no socket can be had; every later outcome comes as a signal. An empty host fails
    // (SocketError::Operation::NoHost) from within this call.
    [[nodiscard]] std::optional<SocketError> open();
    // Closes a made connection and returns at once. What was handed over goes on being
    // written, for about 2 s, and the peer then sees the end of the stream; a peer that has not
    // taken it all by then gets a reset, so that it never takes part of a text for the whole.
    // An attempt still pending is abandoned.
    void close();

    // Connected: writes the whole text (what the system cannot take at once is written as
    // the socket drains) and gives its length. Otherwise takes nothing and gives 0: what is
    // to go once connected is for the sender to keep.
    qsizetype send(const QByteArray& text);
    // Connected: whether some of what was handed over has not yet reached the peer (written,
    // or acknowledged). False otherwise.
    bool hasUnacknowledged() const;
    // Connected: the system's current estimate of the round trip; zero otherwise.
    std::chrono::microseconds roundTrip() const;

    // Looks the host up again without connecting, since the addresses its name stands for may
    // have changed since: when they have, addresses() holds the new ones and resolved() tells
    // them. Nothing for a dotted host, which stands for itself.
    void lookUpAgain();

    // Every IPv4 address the host resolved to at its latest lookup (a dotted host: itself),
    // kept while the connection closes and opens again, until the host changes.
    const QList<PeerAddress>& addresses() const { return m_addresses; }

    // Whether two host texts name the same host: byte for byte, ASCII letters a-z and A-Z
    // counting as equal and no other byte.
    static bool sameHost(const QByteArray& a, const QByteArray& b);

Q_SIGNALS:
    // The host resolved, at every opening: addresses() now holds the addresses.
    void resolved(const QList<transfer::PeerAddress>& addresses);
    void connected();
    // The attempt or the connection ended in a failure that the network gave (lookup, a
    // refused or unreachable destination, a lost connection). The connection is closed
    // before this is emitted.
    void failed(const transfer::SocketError& error);
    // The system rejected the connect request itself at once for a reason other than an
    // unreachable destination (an address it cannot assign, an invalid route): an error to
    // show. The attempt is over.
    void connectRejected(const transfer::SocketError& error);

private:
    class Lookup; // HostLookup.h

    // Abandons the attempt under way, if any.
    void endAttempt();
    // Makes the socket and sets the attempt going, or gives why it cannot.
    std::optional<SocketError> startAttempt();
    void follow(ConnectionAttempt* attempt);

    QByteArray m_host;
    quint16 m_port = transferPort;
    ConnectionAttempt* m_attempt = nullptr;
    std::unique_ptr<Lookup> m_lookup;
    QList<PeerAddress> m_addresses;
    // The host looked up again by lookUpAgain(), until its result comes.
    QByteArray m_lookingUpAgain;
};

} // namespace transfer

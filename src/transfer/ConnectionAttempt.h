#pragma once

#include "HostLookup.h"
#include "PeerAddress.h"
#include "SendQueue.h"
#include "SocketError.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <chrono>

class QSocketNotifier;

namespace transfer {

// One opening of the outgoing connection: the lookup's outcome, the connect request and, once
// made, the connection, on a socket of its own. It reports what becomes of it and nothing
// once abandoned.
class ConnectionAttempt : public QObject {
    Q_OBJECT
public:
    enum class State { LookingUp, Connecting, Connected, Ended };

    // The attempt goes on with the port it started with, whatever is set meanwhile.
    ConnectionAttempt(int descriptor, quint16 port, QObject* parent = nullptr);
    ~ConnectionAttempt() override;

    State state() const { return m_state; }

    // The connection's lookup gives the result back through lookedUp().
    void lookUp(const QByteArray& host) { m_lookupHost = host; }
    bool awaitsLookupOf(const QByteArray& host) const;
    void lookedUp(const LookupResult& result);

    // A dotted address needs neither a name server nor a thread: it is taken as it stands. The
    // request still goes out as a later event, as after a lookup, and so does resolved().
    void connectLater(PeerAddress address);

    // Connected: writes the whole text (what the system cannot take at once is written as the
    // socket drains) and gives its length; 0 otherwise, or when the write failed (failed()
    // has told it).
    qsizetype send(const QByteArray& text);
    // Connected: whether bytes handed over wait to be written or the peer has not yet
    // acknowledged them.
    bool hasUnacknowledged() const;
    // Connected: the round trip the system estimates now; zero when it is unknown.
    std::chrono::microseconds roundTrip() const;

    // Gives up the attempt: its socket is closed, and nothing of it reports any more.
    void abandon();

    // Ends a made connection in an orderly way. What the system does not take now is handed
    // to a drain that writes it as the socket drains, as a child of `owner`.
    void closeConnected(QObject* owner);

Q_SIGNALS:
    // Every IPv4 address the host has, the one connected to first.
    void resolved(const QList<transfer::PeerAddress>& addresses);
    void connected();
    // The network ended the attempt or the connection (lookup, a refused or unreachable
    // destination, a lost connection); the attempt is over.
    void failed(const transfer::SocketError& error);
    // The system rejected the connect request itself, for a reason other than an unreachable
    // destination; the attempt is over.
    void rejected(const transfer::SocketError& error);
    // The peer closed the connection in an orderly way.
    void ended();

private:
    void connectTo(PeerAddress address);
    void becomeConnected();
    void writeReady();
    void readReady();
    // Ends the attempt: nothing of it reports after the signal given here.
    void fail(void (ConnectionAttempt::*signal)(const SocketError&), const SocketError& error);
    // False when the write failed and the attempt has ended.
    bool flush();
    void disableNotifiers();

    int m_descriptor;
    quint16 m_port;
    State m_state = State::LookingUp;
    // The host whose lookup the attempt awaits, if any.
    QByteArray m_lookupHost;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    SendQueue m_queue;
};

} // namespace transfer

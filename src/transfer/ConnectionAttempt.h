#pragma once

#include "HostLookup.h"
#include "OutgoingConnection.h"
#include "SendQueue.h"

#include <QByteArray>
#include <QList>
#include <QObject>

class QSocketNotifier;

namespace transfer {

// One opening: the lookup, the connect request and, once made, the connection, on a socket of
// its own. Whatever still arrives for an attempt that is no longer the current one is ignored.
class OutgoingConnection::Attempt : public QObject {
public:
    // The attempt goes on with the port it started with, whatever is set meanwhile.
    Attempt(OutgoingConnection* connection, int descriptor, quint16 port)
        : QObject(connection)
        , m_connection(connection)
        , m_descriptor(descriptor)
        , m_port(port) {}
    ~Attempt() override { abandon(); }

    State state() const { return m_state; }
    bool hasKeptText() const { return !m_kept.isEmpty(); }

    // The connection's lookup gives the result back through lookedUp().
    void lookUp(const QByteArray& host) { m_lookupHost = host; }
    bool awaitsLookupOf(const QByteArray& host) const;
    void lookedUp(const LookupResult& result);

    // A dotted address needs neither a name server nor a thread: it is taken as it stands. The
    // request still goes out as a later event, as after a lookup.
    void connectLater(PeerAddress address);

    qsizetype send(const QByteArray& text);

    // Gives up the attempt: its socket is closed, and nothing of it reports any more.
    void abandon();

    // Ends a made connection in an orderly way. What the system does not take now is handed
    // to a drain that writes it as the socket drains, as a child of `owner`.
    void closeConnected(QObject* owner);

private:
    void connectTo(PeerAddress address);
    void connected();
    void writeReady();
    void readReady();
    // False when the write failed and the attempt has ended.
    bool flush();
    void disableNotifiers();

    OutgoingConnection* m_connection;
    int m_descriptor;
    quint16 m_port;
    State m_state = State::LookingUp;
    // The host whose lookup the attempt awaits, if any.
    QByteArray m_lookupHost;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    // Handed over while looking up or connecting, written once connected.
    QByteArray m_kept;
    QList<PeerAddress> m_addresses;
    SendQueue m_queue;
};

} // namespace transfer

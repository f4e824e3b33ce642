#pragma once

#include "CustomWinSocket.h"
#include "SocketTypes.h"

#include <QList>
#include <QObject>

namespace transfer {

class TServerClientWinSocket;
class TServerWinSocket;

// The listener: TCP/IPv4 on every local interface, any number of peers, each peer's bytes
// reported through OnClientRead, its failures through OnClientError.
class TServerSocket : public QObject {
    Q_OBJECT
public:
    explicit TServerSocket(QObject* parent = nullptr);
    ~TServerSocket() override;

    // Setting true listens completely before it returns, or raises; setting false closes
    // every peer in an orderly way, without notifications, and then the listener.
    bool Active() const;
    void SetActive(bool active);

    quint16 Port() const;
    // 0 lets the system choose (tests); LocalPort tells which.
    void SetPort(quint16 port);
    quint16 LocalPort() const;

    // The peers not yet released, in the order they were accepted.
    int ActiveConnections() const;
    TCustomWinSocket* Connections(int index) const;

    // The listening connection object: the Sender of the notifications.
    TServerWinSocket* Socket() const { return m_socket; }

    TSocketNotifyEvent OnClientRead;
    TSocketErrorEvent OnClientError;

private:
    void accepted(int descriptor);
    void peerRead(TServerClientWinSocket* peer);
    void peerFailed(TServerClientWinSocket* peer, TErrorEvent event, int code);
    void peerEnded(TServerClientWinSocket* peer);

    quint16 m_port = 0;
    TServerWinSocket* m_socket;
    QList<TServerClientWinSocket*> m_peers;
};

} // namespace transfer

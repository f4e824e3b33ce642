#pragma once

#include "CustomWinSocket.h"
#include "SocketTypes.h"

#include <QObject>
#include <memory>

namespace transfer {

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

    TSocketNotifyEvent OnClientRead;
    TSocketErrorEvent OnClientError;

private:
    class Listener;
    std::unique_ptr<Listener> m_listener;
};

} // namespace transfer

#pragma once

#include "ClientWinSocket.h"
#include "SocketTypes.h"

#include <QByteArray>
#include <QObject>

namespace transfer {

// The outgoing connection: at most one TCP/IPv4 connection to Host:Port, opened by an
// asynchronous lookup and a non-blocking connect, its failures reported through OnError.
class TClientSocket : public QObject {
    Q_OBJECT
public:
    using State = ClientState;

    explicit TClientSocket(QObject* parent = nullptr);
    ~TClientSocket() override;

    // True exactly while connected. Setting true starts an opening (abandoning a pending
    // attempt) and returns at once; setting false closes a made connection.
    bool Active() const;
    void SetActive(bool active);

    // Compared with ASCII letter case ignored; refused while connected.
    QByteArray Host() const;
    void SetHost(const QByteArray& host);

    quint16 Port() const;
    void SetPort(quint16 port);

    State state() const;

    // The connection object on which the window calls SendText.
    TCustomWinSocket* Socket();

    TSocketErrorEvent OnError;

    // Whether two Host texts name the same host: byte for byte, ASCII letters a-z and A-Z
    // counting as equal and no other byte.
    static bool SameHost(const QByteArray& a, const QByteArray& b);

private:
    QByteArray m_host;
    quint16 m_port = 0;
    TClientWinSocket* m_socket;
};

} // namespace transfer

#pragma once

#include "CustomWinSocket.h"
#include "SocketTypes.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <functional>
#include <optional>

class QHostAddress;
class QHostInfo;
class QTcpSocket;

namespace transfer {

enum class ClientState { Closed, LookingUp, Connecting, Connected };

// The outgoing connection object. It lives as long as its component; each opening is a new
// attempt (an asynchronous lookup, then a non-blocking connect) with a socket of its own, and
// whatever still arrives for an abandoned or closed attempt is ignored. A made connection
// writes every text whole, in the order handed over.
class TClientWinSocket : public TCustomWinSocket {
    Q_OBJECT
public:
    // Reports a failure to the component's handler; gives back the number it left (0: handled).
    using ErrorReport = std::function<int(TErrorEvent event, int code)>;

    TClientWinSocket(ErrorReport report, QObject* parent);
    ~TClientWinSocket() override;

    ClientState state() const { return m_state; }

    // Starts a new attempt to host:port, abandoning one still pending. Raises only when no
    // socket can be had, or when Host is empty and the handler left the error standing.
    void open(const QByteArray& host, quint16 port);
    // Closes a made connection in an orderly way: the peer reads every byte written so far.
    void close();

    // Connected: writes the whole text and gives its length. Looking up or connecting: keeps
    // the text (replacing one kept before) to be written once connected. Closed: takes nothing.
    int SendText(const QByteArray& text) override;
    // The connecting side never reads what may arrive; it is discarded.
    QByteArray ReceiveText() override;

private:
    void lookedUp(const QHostInfo& info);
    void connectTo(const QHostAddress& address);
    void connected();
    void socketFailed(QAbstractSocket::SocketError error);
    void peerClosed();
    void fail(TErrorEvent event, int code);
    void endAttempt();

    ErrorReport m_report;
    ClientState m_state = ClientState::Closed;
    quint16 m_port = 0;
    int m_lookupId = -1;
    QTcpSocket* m_socket = nullptr;
    // Counts attempts, so that a failure's handler that opened anew is told apart.
    quint64 m_attempt = 0;
    QByteArray m_kept;
    bool m_inConnectCall = false;
    std::optional<int> m_immediateError;
};

} // namespace transfer

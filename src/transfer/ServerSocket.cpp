/*
 * Ties the listening socket to the peers it accepts and passes what they report on to the
 * handlers. Each descriptor arrives through onAccepted and becomes a peer object in m_peers, which
 * calls back through the three functions it was built with. Whether the listener is active is
 * asked of the socket and never stored here, so a listen that raises leaves it inactive.
 */
#include "ServerSocket.h"

#include "ServerClientWinSocket.h"
#include "ServerWinSocket.h"
#include "SocketErrors.h"
#include "platform/Application.h"

namespace transfer {

TServerSocket::TServerSocket(QObject* parent)
    : QObject(parent)
    , m_socket(new TServerWinSocket(this)) {
    m_socket->onAccepted = [this](int descriptor) { accepted(descriptor); };
}

TServerSocket::~TServerSocket() {
    // Peers go before the listener, each closed in an orderly way by its own destructor.
    qDeleteAll(std::exchange(m_peers, {}));
}

bool TServerSocket::Active() const {
    return m_socket->isListening();
}

void TServerSocket::SetActive(bool active) {
    if (active == Active())
        return;
    if (active) {
        m_socket->listen(m_port);
        return;
    }
    // The list is emptied before the first peer closes, so ActiveConnections is already 0 during
    // the loop. Deletion waits for the event loop because this may be called from a handler that
    // one of these peers is still running.
    for (TServerClientWinSocket* peer : std::exchange(m_peers, {})) {
        peer->close();
        peer->deleteLater();
    }
    m_socket->close();
}

quint16 TServerSocket::Port() const {
    return m_port;
}

// Takes effect at the next SetActive(true); a listener already running keeps its port.
void TServerSocket::SetPort(quint16 port) {
    m_port = port;
}

quint16 TServerSocket::LocalPort() const {
    return m_socket->localPort();
}

int TServerSocket::ActiveConnections() const {
    return static_cast<int>(m_peers.size());
}

TCustomWinSocket* TServerSocket::Connections(int index) const {
    // An index outside the list gives nullptr.
    return m_peers.value(index);
}

void TServerSocket::accepted(int descriptor) {
    m_peers.append(
        new TServerClientWinSocket(descriptor,
                                   PeerEvents{
                                       [this](TServerClientWinSocket* peer) { peerRead(peer); },
                                       [this](TServerClientWinSocket* peer, TErrorEvent event,
                                              int code) { peerFailed(peer, event, code); },
                                       [this](TServerClientWinSocket* peer) { peerEnded(peer); },
                                   },
                                   this));
}

void TServerSocket::peerRead(TServerClientWinSocket* peer) {
    // Nobody would take the bytes: they must not pile up.
    if (!OnClientRead) {
        peer->ReceiveText();
        return;
    }
    platform::CallHandler([&] { OnClientRead(m_socket, peer); });
}

void TServerSocket::peerFailed(TServerClientWinSocket* peer, TErrorEvent event, int code) {
    // The handler may change the number. If 104 is left, eeReceive is reported in the long form
    // naming recv, and another event as "非同期ソケットエラー 104".
    const int left = NotifyError(OnClientError, m_socket, peer, event, code);
    if (left == 0)
        return;
    ReportSocketError(event == TErrorEvent::eeReceive
                          ? SocketErrorMessage(SystemErrorText(left), left, "recv")
                          : AsyncSocketErrorMessage(left));
}

void TServerSocket::peerEnded(TServerClientWinSocket* peer) {
    // Out of the list at once, but deleted later: the peer itself is making this call.
    m_peers.removeOne(peer);
    peer->deleteLater();
}

} // namespace transfer

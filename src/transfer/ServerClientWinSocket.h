#pragma once

#include "ByteGatherer.h"
#include "CustomWinSocket.h"
#include "SocketTypes.h"

#include <QTimer>
#include <functional>

class QSocketNotifier;

namespace transfer {

class TServerClientWinSocket;

// What a peer connection tells its listener.
struct PeerEvents {
    // A text has come: the listener's read notification, which takes it with ReceiveText.
    std::function<void(TServerClientWinSocket*)> read;
    // The connection failed; it is released afterwards.
    std::function<void(TServerClientWinSocket*, TErrorEvent, int code)> error;
    // The connection has ended and wants to be released.
    std::function<void(TServerClientWinSocket*)> ended;
};

// One accepted peer. Its bytes are gathered until the peer goes quiet or closes and are then
// reported as one text; a reset is reported as an error after the bytes gathered before it.
// Nothing is ever written to the peer.
class TServerClientWinSocket : public TCustomWinSocket {
    Q_OBJECT
public:
    // Takes over the connected, non-blocking descriptor.
    TServerClientWinSocket(int descriptor, PeerEvents events, QObject* parent);
    ~TServerClientWinSocket() override;

    // The listening side never writes to a peer: takes nothing.
    int SendText(const QByteArray& text) override;
    // Every byte gathered and not yet taken.
    QByteArray ReceiveText() override;

    // Closes in an orderly way, without telling anyone; the peer sees the end of the stream.
    void close();
    bool isOpen() const { return m_descriptor >= 0; }

private:
    void readWaiting();
    void quietElapsed();
    void armQuiet();
    void deliver();
    void failed(TErrorEvent event, int code);
    qsizetype bytesWaiting() const;
    void release();

    int m_descriptor;
    PeerEvents m_events;
    QSocketNotifier* m_notifier;
    QTimer m_quiet;
    ByteGatherer m_gatherer;
};

} // namespace transfer

#pragma once

#include "ByteGatherer.h"
#include "PeerAddress.h"
#include "SocketError.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <span>

namespace transfer {

// One accepted peer of the listener. Its bytes are gathered until the peer goes quiet or
// closes and are then emitted as one text; how long a quiet ends a text is learned from the
// connection (see ByteGatherer). Nothing is ever written to the peer. The listener watches
// every peer's descriptor at once and calls readWaiting() when this one is readable.
class PeerConnection : public QObject {
    Q_OBJECT
public:
    // Takes over the connected, non-blocking descriptor. The read buffer is lent by the
    // listener, which reads all of its peers on the one thread, and outlives the peer.
    PeerConnection(int descriptor, PeerAddress address, std::span<char> readBuffer,
                   QObject* parent = nullptr);
    ~PeerConnection() override;

    // Ends the connection in an orderly way and without signals: the peer sees the end of the
    // stream, also when it has sent bytes nobody has read. What was gathered is dropped.
    void close();
    bool isOpen() const { return m_descriptor >= 0; }
    // Where the connection comes from.
    PeerAddress address() const { return m_address; }
    int descriptor() const { return m_descriptor; }
    // Nothing is under way: no byte gathered and none waiting in the system.
    bool isIdle() const;

    // Reads what the system holds for the connection, a bounded amount at a time.
    void readWaiting();

    // The bytes gathered for the text under way.
    qsizetype gatheredBytes() const { return m_gatherer.size(); }
    // Ends the connection and drops what was gathered, silently but for finished().
    void release();

Q_SIGNALS:
    // A whole text: the peer went quiet, or closed after sending it. Never empty.
    void textReceived(const QByteArray& text);
    // More bytes have been gathered for the text under way.
    void gathered();
    // The connection failed. A reset drops the text it interrupted; after a failure of
    // another kind, what the peer sent before it has been emitted first.
    void failed(const transfer::SocketError& error);
    // The connection has ended (closed by the peer, dropped or failed) and may be released.
    void finished();

private:
    void quietElapsed();
    void armQuiet();
    // False when a slot closed the connection or deleted it.
    bool deliver();
    void fail(const SocketError& error);
    qsizetype bytesWaiting() const;
    void closeDescriptor();

    int m_descriptor;
    PeerAddress m_address;
    std::span<char> m_readBuffer;
    QTimer m_quiet;
    ByteGatherer m_gatherer;
};

} // namespace transfer

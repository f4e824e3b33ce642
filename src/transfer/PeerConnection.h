#pragma once

#include "ByteGatherer.h"
#include "DeadlineQueue.h"
#include "PausingSender.h"
#include "SocketError.h"

#include <QByteArray>
#include <QObject>
#include <span>

namespace transfer {

// One accepted peer of the listener. Its bytes are gathered until the peer goes quiet or
// closes and are then emitted as one text; how long a quiet ends a text is learned from the
// connection (see ByteGatherer). Bytes that come soon after, while the text is still open to
// continuation, extend it: the whole is emitted again, to replace it; bytes that only repeat it
// are dropped. Nothing is ever written
// to the peer. The listener watches every peer's descriptor at once and calls readWaiting()
// when this one is readable.
class PeerConnection : public QObject, private DeadlineQueue::Client {
    Q_OBJECT
public:
    // Takes over the connected, non-blocking descriptor. The read buffer is lent by the
    // listener, which reads all of its peers on the one thread, and outlives the peer, as do
    // the deadlines, which tell it when its quiet or its continuation ends.
    PeerConnection(int descriptor, std::span<char> readBuffer, DeadlineQueue& deadlines,
                   QObject* parent = nullptr);
    ~PeerConnection() override;

    // Ends the connection in an orderly way and without signals: the peer sees the end of the
    // stream, also when it has sent bytes nobody has read. What was gathered is dropped.
    void close();
    bool isOpen() const { return m_descriptor >= 0; }
    // Nothing is under way: no byte gathered, none waiting in the system, and no text emitted
    // that may still be continued.
    bool isIdle() const;

    // Reads what the system holds for the connection, a bounded amount at a time.
    void readWaiting();

    // The bytes gathered and not yet emitted, with the part of their text emitted before:
    // extending it copies the whole.
    qsizetype gatheredBytes() const { return m_gatherer.hasText() ? m_gatherer.size() : 0; }
    // How long the text under way has come since its first bytes (see ByteGatherer).
    ByteGatherer::Duration textAge(ByteGatherer::Clock::time_point now) const {
        return m_gatherer.textAge(now);
    }
    // How long the connection has held a descriptor without a text to show for it: the lag of
    // a text under way behind the slowest pace (negative while it comes at a fair pace), else
    // the time since the peer last sent or connected. Where descriptors run short, the peer
    // that has stood longest gives way.
    ByteGatherer::Duration standing(ByteGatherer::Clock::time_point now) const;
    // Bytes that the system holds and nobody has read yet.
    qsizetype bytesWaiting() const;
    // Ends the connection and drops what was gathered, silently but for finished().
    void release();

Q_SIGNALS:
    // A whole text: the peer went quiet, or closed after sending it. Never empty.
    void textReceived(const QByteArray& text);
    // The text emitted last went on soon after its quiet: this is all of it so far, the
    // bytes emitted before first, and it replaces that text.
    void textExtended(const QByteArray& text);
    // Right after the text or its extension: the text came from a sender that pauses within
    // its texts and may go on, so its readers had better wait for textSettled().
    void textSettling();
    // The text that was settling is as whole as it is likely to get: its continuation is
    // over, or past what a link that lost nothing would need, or the connection has ended.
    void textSettled();
    // More bytes have been gathered for the text under way.
    void gathered();
    // The connection failed. A reset drops the text it interrupted; after a failure of
    // another kind, what the peer sent before it has been emitted first.
    void failed(const transfer::SocketError& error);
    // The connection has ended (closed by the peer, dropped or failed) and may be released.
    void finished();

private:
    void deadlineReached() override;
    void armTimer();
    // False when a slot closed the connection or deleted it. `atQuiet`: the text was taken at
    // a quiet, not at the end of the connection, so it may go on.
    bool deliver(bool atQuiet);
    // Before bytes read at `now` that came at `arrived` are gathered: they go on with the
    // text delivered last, or its continuation is over. False as deliver().
    bool noteArrival(ByteGatherer::Clock::time_point now, ByteGatherer::Clock::time_point arrived);
    // The text delivered last is settled. False as deliver().
    bool continuationEnded();
    void fail(const SocketError& error);
    void closeDescriptor();

    int m_descriptor;
    std::span<char> m_readBuffer;
    // End the quiet of the text under way, or the continuation of the text emitted last.
    DeadlineQueue& m_deadlines;
    ByteGatherer::Clock::time_point m_connectedAt;
    ByteGatherer m_gatherer;
    PausingSender m_pausing;
    // A text has been delivered and its continuation is not known to be over.
    bool m_delivered = false;
    // Bytes have gone on with it.
    bool m_continued = false;
    // textSettling() was emitted for it.
    bool m_settling = false;
};

} // namespace transfer

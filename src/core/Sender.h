#pragma once

#include <QByteArray>
#include <QObject>

namespace transfer {
class OutgoingConnection;
} // namespace transfer

namespace core {

class PeerPolicy;

// The way the user's texts go to the destination. A text handed over while the connection is
// on its way is kept, the latest only, and written once connected; a failed or abandoned
// attempt drops it. Each text is made for the destination at the moment it is written, once
// its addresses are known: over the raw connection, in the destination's code page with its
// line ends (PeerPolicy::textFor()).
class Sender : public QObject {
    Q_OBJECT
public:
    Sender(transfer::OutgoingConnection& connection, PeerPolicy& peers, QObject* parent = nullptr);

    // Unless connected, starts a new attempt, abandoning one on its way with the text kept for
    // it. Throws StepError when no socket can be had.
    void open();
    // Abandons an attempt on its way with the text kept for it, and closes a made connection
    // after what it was handed.
    void close();

    // Connected: writes the text now. On its way: keeps it in place of one kept before.
    // Closed: takes nothing. True when the text was written or kept; an empty text never is.
    bool send(const QByteArray& text);

Q_SIGNALS:
    // A text kept for an attempt was dropped without leaving: the attempt failed, or open() or
    // close() abandoned it (told before they return, once the connection stands as it now is).
    void keptTextDropped();

private:
    bool write(const QByteArray& text);
    void dropKept();

    transfer::OutgoingConnection& m_connection;
    PeerPolicy& m_peers;
    QByteArray m_kept;
};

} // namespace core

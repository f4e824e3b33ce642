#pragma once

#include "transfer/TextPacing.h"
#include <QByteArray>
#include <QObject>
#include <QTimer>

namespace transfer {
class OutgoingConnection;
} // namespace transfer

namespace core {

class PeerPolicy;

// The way the user's texts go to the destination. A text handed over while the connection is
// on its way is kept, the latest only, and written once connected; a failed or abandoned
// attempt drops it. Each text is made for the destination at the moment it is written, once
// its addresses are known: over the raw connection, in the destination's code page with its
// line ends (PeerPolicy::textFor()). A raw peer finds where a text ends by the quiet after
// it, so texts on the connection go paced apart (transfer::TextPacing): one that must wait is
// kept as on the way, and a newer one replaces it, the newest winning as on screen.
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

    // Connected: writes the text now, or keeps it until the text before is far enough behind.
    // On its way: keeps it. A kept text replaces one kept before. Closed: takes nothing. True
    // when the text was written or kept; an empty text never is.
    bool send(const QByteArray& text);

Q_SIGNALS:
    // A text was written, with this many of its characters turned into '?' since the
    // destination's code page cannot hold them.
    void textWritten(qsizetype replaced);
    // A kept text was dropped without leaving: the attempt or the connection failed, the peer
    // ended the connection while the text waited, or open() or close() abandoned it (told
    // before they return, once the connection stands as it now is).
    void keptTextDropped();

private:
    bool write(const QByteArray& text);
    // Writes the kept text once its time has come, else waits on.
    void writeWhenDue();
    // How long a text waits now before it may be written.
    std::chrono::milliseconds paceWait();
    void dropKept();

    transfer::OutgoingConnection& m_connection;
    PeerPolicy& m_peers;
    QByteArray m_kept;
    transfer::TextPacing m_pacing;
    QTimer m_paceTimer;
};

} // namespace core

#pragma once

#include "Sender.h"
#include "transfer/OutgoingConnection.h"

#include <QByteArray>
#include <QObject>

namespace core {

class PeerPolicy;
class RouteMemory;

// A text sent once to a host other than the destination (the tray's 送信先): a connection of
// its own, by the link or raw as for the destination, made for the text and closed once the
// text is written, so that the destination's connection stays as it is. A newer text
// abandons one still on its way.
class OnceSender : public QObject {
    Q_OBJECT
public:
    OnceSender(PeerPolicy& peers, RouteMemory& routes, QObject* parent = nullptr);

    void setIdentity(const peerlink::Identity& identity) { m_sender.setIdentity(identity); }
    void setLinkPort(quint16 port) { m_sender.setLinkPort(port); }

    // True when the text was written or is kept for the connection on its way. Throws
    // StepError when no socket can be had.
    bool send(const QByteArray& host, quint16 port, const QByteArray& text);

Q_SIGNALS:
    // The text never left: the host could not be reached.
    void textDropped();
    // The text was written, with this many characters turned into '?' (Sender::textWritten).
    void textWritten(qsizetype replaced);
    // As Sender::linkRefused.
    void linkRefused(const QByteArray& message);

private:
    transfer::OutgoingConnection m_connection;
    Sender m_sender;
};

} // namespace core

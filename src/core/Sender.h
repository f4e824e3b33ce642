#pragma once

#include "LinkRoute.h"
#include "transfer/TextPacing.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>
#include <chrono>

namespace peerlink {
struct Identity;
} // namespace peerlink

namespace transfer {
class OutgoingConnection;
} // namespace transfer

namespace core {

class PeerPolicy;
class RouteMemory;

// The way the user's texts go to the destination. A text handed over while the way is being
// made is kept, the latest only, and written once it is made; a failed or abandoned attempt
// drops it.
//
// Two ways: the link, when the destination is another Lemora (LinkRoute), and the raw
// connection otherwise. As the destination resolves its first address is tried on the link
// port, beside the raw connection. A text handed over meanwhile waits for the link a short
// while (raceBound) and goes raw if it is not up by then, or as soon as the attempt says
// there is no link. A paired host goes by the link alone: without it the text is not sent.
// On the link a text goes as it is, UTF-8, framed and unpaced; a link that goes down while
// writing is opened again once and given the newest text again.
//
// On the raw connection each text is made for the destination at the moment it is written:
// in its code page with its line ends (PeerPolicy::textFor()). A raw peer finds where a text
// ends by the quiet after it, so texts there go paced apart (transfer::TextPacing): one that
// must wait is kept as on the way, and a newer one replaces it, the newest winning as on
// screen.
class Sender : public QObject {
    Q_OBJECT
public:
    // The longest a text waits for a link on its way before it goes raw.
    static constexpr std::chrono::milliseconds raceBound{300};

    Sender(transfer::OutgoingConnection& connection, PeerPolicy& peers, RouteMemory& routes,
           QObject* parent = nullptr);

    // Once the installation's identity is had: until then there is no link.
    void setIdentity(const peerlink::Identity& identity);
    // The port the link is tried on (tests).
    void setLinkPort(quint16 port) { m_route.setPort(port); }

    // Unless connected, starts a new attempt, abandoning one on its way with the text kept for
    // it. Throws StepError when no socket can be had.
    void open();
    // Abandons an attempt on its way with the text kept for it, and closes a made connection
    // and link after what they were handed.
    void close();

    // Link up: writes the text now. Raw and connected: writes it now, or keeps it until the
    // text before is far enough behind. On its way: keeps it. A kept text replaces one kept
    // before. Closed: takes nothing. True when the text was written or kept; an empty text
    // never is.
    bool send(const QByteArray& text);

    // How texts to the destination go now.
    LinkRoute::Way way() const { return m_route.way(); }
    bool isPaired() const { return m_route.isPaired(); }

Q_SIGNALS:
    // A text was written, with this many of its characters turned into '?' since the
    // destination's code page cannot hold them.
    void textWritten(qsizetype replaced);
    // A kept text was dropped without leaving: the attempt or the connection failed, the peer
    // ended the connection while the text waited, a paired host's link could not be had, or
    // open() or close() abandoned it (told before they return, once the connection stands as
    // it now is). Also a text written on a link that went down before it was whole, when
    // opening it again did not help.
    void keptTextDropped();
    // A text for a paired host was not sent since its certificate is not the paired one: a
    // failure the user is to read.
    void linkRefused(const QByteArray& message);
    // way() or isPaired() may tell otherwise now.
    void wayChanged();

private:
    bool sendRaw(const QByteArray& text);
    // The text waits for the link on its way, for raceBound at most unless paired.
    bool keepForLink(const QByteArray& text);
    bool write(const QByteArray& text);
    bool writeByLink(const QByteArray& text);
    // The kept text goes raw: now, once connected, or nowhere when the connection is closed.
    void keepForRaw();
    // Whether a text kept now is waiting for the raw connection rather than the link.
    bool keptGoesRaw() const;
    void linkFailed(const peerlink::LinkError& error);
    // Writes the kept text once its time has come, else waits on.
    void writeWhenDue();
    // How long a text waits now before it may be written.
    std::chrono::milliseconds paceWait();
    void dropKept();
    void beginRoute(const QList<transfer::PeerAddress>& addresses);
    void waitForLink();

    transfer::OutgoingConnection& m_connection;
    PeerPolicy& m_peers;
    LinkRoute m_route;
    QByteArray m_kept;
    transfer::TextPacing m_pacing;
    QTimer m_paceTimer;
    QTimer m_raceTimer;
    // A text waited for the link in vain: texts go raw until the link is up.
    bool m_raceLost = false;
    // The newest text given to the link, for writing again if the link goes down under it.
    QByteArray m_linkNewest;
    // The newest text was given to the link again: once only.
    bool m_resent = false;
};

} // namespace core

#pragma once

#include "link/Identity.h"
#include "link/LinkSender.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>

class QSocketNotifier;
class QTcpSocket;

// The sending end of the link figure, driven by commands on standard input (see
// linksend.cpp): it keeps a text, then writes it over a link kept open, over a new link whose
// handshake is on the clock, or raw over a plain TCP connection kept open, and says on
// standard output when the write began.
class LinkDriver : public QObject {
    Q_OBJECT
public:
    LinkDriver(const peerlink::Identity& identity, const QHostAddress& host, quint16 linkPort,
               quint16 rawPort, QObject* parent = nullptr);

private:
    void readCommands();
    // Runs the command at the head of the input; false while it waits for more of it.
    bool runCommand();
    void openKept();
    void sendKept();
    void sendFresh();
    void sendRaw();

    QHostAddress m_host;
    quint16 m_linkPort;
    quint16 m_rawPort;
    peerlink::LinkSender m_kept;
    peerlink::LinkSender m_fresh;
    QTcpSocket* m_raw;
    QSocketNotifier* m_input;
    QByteArray m_pending;
    QByteArray m_text;
};

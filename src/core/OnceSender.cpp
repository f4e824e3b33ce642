/*
 * Sends one text over a connection and Sender of its own: send() aims and opens them, and the
 * written signal closes them again.
 */
#include "OnceSender.h"

namespace core {

OnceSender::OnceSender(PeerPolicy& peers, RouteMemory& routes, QObject* parent)
    : QObject(parent)
    , m_sender(m_connection, peers, routes) {
    // Once the text is written, by either way, the connection ends after it.
    connect(&m_sender, &Sender::textWritten, this, [this](qsizetype replaced) {
        m_sender.close();
        Q_EMIT textWritten(replaced);
    });
    connect(&m_sender, &Sender::keptTextDropped, this, &OnceSender::textDropped);
    connect(&m_sender, &Sender::linkRefused, this, &OnceSender::linkRefused);
}

bool OnceSender::send(const QByteArray& host, quint16 port, const QByteArray& text) {
    // Checked before close(), so an empty text does not abandon one on its way.
    if (text.isEmpty())
        return false;
    // Ends the earlier connection before host and port change under it.
    m_sender.close();
    m_connection.setHost(host);
    m_connection.setPort(port);
    m_sender.open();
    return m_sender.send(text);
}

} // namespace core

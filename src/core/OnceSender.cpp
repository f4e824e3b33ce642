#include "OnceSender.h"

namespace core {

OnceSender::OnceSender(PeerPolicy& peers, QObject* parent)
    : QObject(parent)
    , m_sender(m_connection, peers) {
    // The sender writes its kept text as the connection is made (connected first); then the
    // connection ends once that is written.
    connect(&m_connection, &transfer::OutgoingConnection::connected, this,
            [this] { m_connection.close(); });
    connect(&m_sender, &Sender::keptTextDropped, this, &OnceSender::textDropped);
    connect(&m_sender, &Sender::textWritten, this, &OnceSender::textWritten);
}

bool OnceSender::send(const QByteArray& host, quint16 port, const QByteArray& text) {
    if (text.isEmpty())
        return false;
    m_sender.close();
    m_connection.setHost(host);
    m_connection.setPort(port);
    m_sender.open();
    return m_sender.send(text);
}

} // namespace core

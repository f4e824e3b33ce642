/*
 * Gathers each connection's bytes in its own buffer and republishes the whole buffer to the
 * clipboard after each read event that brought data. The listener hands over a descriptor, take
 * registers it with a notifier, readFrom drains it, and drop ends it at end of stream or on an
 * error.
 */
#include "FloorReceiver.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSocketNotifier>

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

constexpr qsizetype readPiece = 1 << 20;

} // namespace

FloorReceiver::FloorReceiver(quint16 port, QObject* parent)
    : QObject(parent)
    , m_listener(port) {
    connect(&m_listener, &PortListener::accepted, this, &FloorReceiver::take);
}

// The notifiers are children of this object and are deleted by QObject; only the descriptors need
// closing here.
FloorReceiver::~FloorReceiver() {
    for (const auto& [descriptor, peer] : m_peers)
        ::close(descriptor);
}

void FloorReceiver::take(int descriptor) {
    auto peer = std::make_unique<Peer>();
    peer->descriptor = descriptor;
    peer->notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(peer->notifier, &QSocketNotifier::activated, this,
            [this, descriptor] { readFrom(descriptor); });
    m_peers.emplace(descriptor, std::move(peer));
}

void FloorReceiver::readFrom(int descriptor) {
    Peer& peer = *m_peers.at(descriptor);
    bool ended = false;
    const qsizetype before = peer.text.size();
    // Everything waiting now is one read: the kernel may have more than one piece's worth.
    for (;;) {
        const qsizetype size = peer.text.size();
        // Grows the buffer for a full piece, then cuts it to what arrived: 5000 bytes plus a read
        // of 3000 go to 1053576 and back to 8000.
        peer.text.resize(size + readPiece);
        const ssize_t got = ::read(descriptor, peer.text.data() + size, readPiece);
        peer.text.resize(size + std::max<ssize_t>(got, 0));
        if (got > 0)
            continue;
        // EAGAIN only means that nothing more is waiting, so the connection stays open. This
        // relies on the descriptor being non-blocking.
        ended = got == 0 || errno != EAGAIN;
        break;
    }
    if (peer.text.size() > before) {
        auto* data = new QMimeData;
        data->setData(QStringLiteral("text/plain"), peer.text);
        QGuiApplication::clipboard()->setMimeData(data);
    }
    // Must come last, because drop frees the Peer that the reference points to.
    if (ended)
        drop(descriptor);
}

void FloorReceiver::drop(int descriptor) {
    const auto found = m_peers.find(descriptor);
    // Called from the notifier's own signal: it goes once that has returned.
    found->second->notifier->setEnabled(false);
    found->second->notifier->deleteLater();
    ::close(descriptor);
    // The kernel may give the same number to the next connection, and emplace in take would not
    // replace an old entry.
    m_peers.erase(found);
}

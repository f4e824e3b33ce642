/*
 * Runs one pairing at a time over a PairingChannel, either asked for here or offered by a peer's
 * socket. Both entries go through start(), which connects the channel's signals; the code then
 * goes out for the user to compare, and confirm() or refuse() answers it. Agreement, refusal,
 * timeout and failure all meet in done(), which lets go of the channel and emits finished().
 */
#include "Pairing.h"

#include <QSslSocket>
#include <QTimer>

using peerlink::PairingChannel;

namespace core {

Pairing::Pairing(settings::PeerSettings& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings) {}

Pairing::~Pairing() = default;

void Pairing::ask(const QByteArray& host, const QHostAddress& address) {
    // A pairing already under way is left as it is; only the new request fails.
    if (isBusy() || m_identity == nullptr || address.isNull() || host.isEmpty()) {
        // Told from the event loop, as every other end is.
        QTimer::singleShot(0, this, [this] { Q_EMIT finished(Result::Failed); });
        return;
    }
    auto channel = std::make_unique<PairingChannel>(*m_identity);
    // The reference is taken before the move, which leaves `channel` empty. start() comes before
    // open() so that the signals are connected before the channel can emit them.
    PairingChannel& opened = *channel;
    start(std::move(channel), host, address.toString(), true);
    opened.open(address, m_port);
}

void Pairing::offered(QSslSocket* socket, const QByteArray& host, const QString& name) {
    // After an offered pairing that did not succeed, further offers are turned away for a while,
    // so that a peer cannot bring up one request after another. ask() is not held back by this.
    const bool resting = m_sinceRefusal.isValid() && m_sinceRefusal.elapsed() < m_rest.count();
    if (isBusy() || resting || m_identity == nullptr) {
        // This method takes over the socket, so one that is turned away is also deleted here.
        socket->abort();
        socket->deleteLater();
        return;
    }
    auto channel = std::make_unique<PairingChannel>(*m_identity);
    PairingChannel& adopting = *channel;
    start(std::move(channel), host, name, false);
    adopting.adopt(socket);
}

void Pairing::start(std::unique_ptr<PairingChannel> channel, const QByteArray& host,
                    const QString& name, bool asking) {
    m_channel = std::move(channel);
    m_channel->setBound(m_bound);
    m_host = host;
    m_asking = asking;
    connect(m_channel.get(), &PairingChannel::ready, this,
            [this, name](const QByteArray& code) { Q_EMIT codeReady(code, name, m_asking); });
    connect(m_channel.get(), &PairingChannel::agreed, this, &Pairing::agreed);
    connect(m_channel.get(), &PairingChannel::ended, this, &Pairing::ended);
}

void Pairing::confirm() {
    if (m_channel)
        m_channel->confirm();
}

void Pairing::refuse() {
    if (!m_channel)
        return;
    m_channel->refuse();
    done(Result::Refused);
}

void Pairing::agreed(const QByteArray& fingerprint) {
    // Agreement alone is not enough: the result is Paired only if the settings take the
    // fingerprint for this host.
    done(m_settings.pair(m_host, fingerprint) ? Result::Paired : Result::Failed);
}

void Pairing::ended(PairingChannel::Outcome outcome) {
    switch (outcome) {
    case PairingChannel::Outcome::Refused:
        done(Result::Refused);
        return;
    case PairingChannel::Outcome::TimedOut:
        done(Result::TimedOut);
        return;
    case PairingChannel::Outcome::Failed:
        break;
    }
    done(Result::Failed);
}

// Needs a channel in m_channel. Afterwards m_channel is empty, so a late confirm() or refuse()
// does nothing.
void Pairing::done(Result result) {
    // Only offers start the rest; a failed pairing that was asked for here does not turn peers
    // away.
    if (!m_asking && result != Result::Paired)
        m_sinceRefusal.start();
    // The channel is in one of its own signals: it goes once that has returned.
    m_channel.release()->deleteLater();
    // Emitted last, so that receivers find the channel already let go.
    Q_EMIT finished(result);
}

} // namespace core

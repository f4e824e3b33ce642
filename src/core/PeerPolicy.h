#pragma once

#include "ReceivedText.h"
#include "charset/Encoded.h"
#include "settings/PeerSettings.h"
#include "transfer/PeerAddress.h"

#include <QByteArray>
#include <QList>
#include <optional>

namespace core {

// What the program does with each peer, by the user's choices and what it has learned of the
// peers (both kept in settings::PeerSettings): whose connections are taken, what a peer's text
// is in, and what a text goes to the destination in.
class PeerPolicy {
public:
    explicit PeerPolicy(settings::PeerSettings& settings)
        : m_settings(settings) {}

    // Whether a connection from this address is taken on either port; `destination` is every
    // address the destination host resolved to. With ペアリングした相手だけ every address is taken
    // here, for the link's certificate to decide (hearsLink()).
    bool accepts(transfer::PeerAddress from, const QList<transfer::PeerAddress>& destination) const;
    // Whether a raw connection from this address is taken: as accepts() says, and never with
    // ペアリングした相手だけ or from a paired host, which speaks the link alone.
    bool acceptsRaw(transfer::PeerAddress from, const QByteArray& host,
                    const QList<transfer::PeerAddress>& destination) const;
    // Whether a link peer is heard once its handshake has shown its certificate: a paired one
    // always; with ペアリングした相手だけ no other; and never another certificate from a paired
    // host's address, which is someone in its place.
    bool hearsLink(transfer::PeerAddress from, const QByteArray& fingerprint,
                   const QByteArray& host, const QList<transfer::PeerAddress>& destination) const;

    // The fingerprint the destination's link must present: the one paired with the host as the
    // user typed it, or else with any address it resolved to. Empty for a destination not
    // paired; a paired one is sent to by the link alone, never raw.
    QByteArray pinnedFingerprint(const QByteArray& host,
                                 const QList<transfer::PeerAddress>& destination) const;
    // Whether the address is a paired host's: paired itself, or the destination's while the
    // destination is paired.
    bool isPairedAddress(transfer::PeerAddress from, const QByteArray& host,
                         const QList<transfer::PeerAddress>& destination) const;

    // Learns from a peer's text what the peer writes in, and gives the text with the code page
    // it is in: what the text tells, weighed with what the peer's texts taught before, or what
    // was learned of the peer where it tells nothing. The whole of a text that went on
    // (`extends`) is judged and teaches in place of the part received before.
    ReceivedText receive(const QByteArray& text, transfer::PeerAddress from, bool extends = false);

    // What a text goes to the destination in: the user's choice for the host, or else what was
    // learned of any of the addresses it resolved to; none for UTF-8.
    std::optional<charset::CodePage>
    codePageFor(const QByteArray& host, const QList<transfer::PeerAddress>& destination) const;
    // The bytes a UTF-8 text goes to that destination as, in its code page with its line ends,
    // and how many of its characters that code page could not hold.
    charset::Encoded textFor(const QByteArray& utf8, const QByteArray& host,
                             const QList<transfer::PeerAddress>& destination) const;

    // The peers the user sends to are the last that the learned ones forget.
    void noteDestination(const QList<transfer::PeerAddress>& destination);

private:
    settings::PeerSettings& m_settings;
    // The peer of the text received last, and what was known of it before that text.
    QString m_lastTeacher;
    charset::PeerHistory m_historyBeforeLastText;
};

} // namespace core

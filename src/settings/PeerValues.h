#pragma once

#include "LearnedPeers.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <utility>

namespace settings {

// What the user chose to send a destination in.
enum class SendCodePage { Automatic, Utf8, Cp932, Windows1252 };

// Whose connections are taken.
enum class AcceptFrom { Everyone, DestinationOnly, PairedOnly };

// A Lemora paired with: the host as the user typed it, or the dotted address a pairing came
// from, and the fingerprint of the certificate it showed then (64 lower-case hex digits).
struct Pairing {
    QByteArray host;
    QByteArray fingerprint;

    bool operator==(const Pairing&) const = default;
};

// What lemora-peers.conf holds: the user's choices and what was learned of the peers, each
// part bounded so that the whole file always fits in what is read of it.
class PeerValues {
public:
    // The most destinations with a code page of their own; the one chosen longest ago gives
    // way.
    static constexpr int sendLimit = 256;
    // A longer host is no host: the longest name the DNS can look up is 253 bytes, and this
    // leaves room for one written in any script.
    static constexpr qsizetype hostLimit = 1024;
    // The most hosts remembered as recently typed into the host field.
    static constexpr int recentLimit = 5;
    // The most Lemoras paired with. A new one past it is refused: letting an old one give
    // way would let that host be sent to unchecked.
    static constexpr int pairedLimit = 32;

    AcceptFrom acceptFrom = AcceptFrom::Everyone;
    // A notification for each text received (at most one every two seconds).
    bool notify = false;
    // The terminal controls of a received text reach the clipboard too.
    bool keepControls = false;
    LearnedPeers peers;

    // Hosts that differ only in ASCII letter case are one host.
    SendCodePage sendCodePage(const QByteArray& host) const;
    // Makes the host's choice the latest. False when nothing changed; a host past hostLimit
    // is never stored.
    bool setSendCodePage(const QByteArray& host, SendCodePage codePage);
    // Hosts in lower case, the one chosen longest ago first; never Automatic.
    const QList<std::pair<QByteArray, SendCodePage>>& sendCodePages() const {
        return m_sendCodePages;
    }

    // The hosts typed into the host field, the latest first, as typed; hosts that differ only
    // in ASCII letter case are one.
    const QList<QByteArray>& recentHosts() const { return m_recentHosts; }
    // Makes the host the latest. False when nothing changed; an empty host or one past
    // hostLimit is never stored.
    bool useHost(const QByteArray& host);

    // The fingerprint paired with the host, ASCII letter case aside; empty for none.
    QByteArray pairedFingerprint(const QByteArray& host) const;
    bool isPaired(QByteArrayView fingerprint) const;
    // The one paired longest ago first.
    const QList<Pairing>& pairings() const { return m_pairings; }
    // Pairs the host with the fingerprint, in place of one it had. False when nothing changed,
    // and when it is not kept: a host empty or past hostLimit, a fingerprint not of its form,
    // or pairedLimit reached.
    bool pair(const QByteArray& host, const QByteArray& fingerprint);
    // False when the host was not paired.
    bool unpair(const QByteArray& host);
    static bool isFingerprint(QByteArrayView word);

    bool operator==(const PeerValues& other) const;

private:
    QList<std::pair<QByteArray, SendCodePage>> m_sendCodePages;
    QList<QByteArray> m_recentHosts;
    QList<Pairing> m_pairings;
};

} // namespace settings

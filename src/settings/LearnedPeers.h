#pragma once

#include "charset/CodePage.h"

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace settings {

// The code pages learned of peers, by dotted IPv4 address, at most `limit` of them. When a
// new address comes to a full set, the one that matters least gives way: not a destination
// before a destination, then the one that taught the fewest texts, then the one that taught
// longest ago. So a horde of addresses that each send one text takes the places of one another
// and never those of the peers that teach again and again, or of the one the user sends to.
class LearnedPeers {
public:
    static constexpr int limit = 1024;
    // The texts a peer is counted to have taught stop growing here.
    static constexpr quint32 taughtLimit = 999'999'999;
    static constexpr qsizetype longestAddress = 15;

    // Whether the word has the form of a dotted IPv4 address; nothing else is learned.
    static bool isAddress(QByteArrayView word);

    struct Peer {
        QString address;
        charset::CodePage codePage;
        quint32 taught;

        bool operator==(const Peer&) const = default;
    };

    std::optional<charset::CodePage> codePage(const QString& address) const;
    // How many texts taught the address's code page; none where nothing was learned.
    quint32 taught(const QString& address) const;

    // One text from the address told its code page: it is set, and the peer counts one text
    // more and is the latest to teach. None forgets the address. False when nothing changed
    // (and for what is no address).
    bool learn(const QString& address, std::optional<charset::CodePage> codePage);
    // Puts the peer back as the latest to teach, with the count it had; the reader's way in,
    // oldest first. What is no address is passed over.
    void restore(const Peer& peer);

    // The addresses the user sends to; they are the last to give way.
    void setDestination(const QList<QString>& addresses);

    qsizetype size() const { return m_peers.size(); }
    // The one that taught longest ago first.
    QList<Peer> inOrder() const;

private:
    struct Entry {
        charset::CodePage codePage;
        quint32 taught;
        // Larger is later.
        quint64 lastTaught;
    };

    void insert(const QString& address, Entry entry);
    void makeRoom();

    QHash<QString, Entry> m_peers;
    QList<QString> m_destination;
    quint64 m_clock = 0;
};

} // namespace settings

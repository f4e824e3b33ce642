/*
 * Keeps a bounded table from address to code page in which each entry carries a stamp from the
 * running m_clock. learn() and restore() both check the address, then change the entry in place or
 * go through insert(), which evicts by way of makeRoom() when the table is full. The stamps decide
 * both the order inOrder() gives and ties in eviction.
 */
#include "LearnedPeers.h"

#include <algorithm>
#include <tuple>

namespace settings {

bool LearnedPeers::isAddress(QByteArrayView word) {
    return !word.isEmpty() && word.size() <= longestAddress &&
           std::count(word.cbegin(), word.cend(), '.') == 3 &&
           std::all_of(word.cbegin(), word.cend(),
                       [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

std::optional<charset::CodePage> LearnedPeers::codePage(const QString& address) const {
    const auto found = m_peers.constFind(address);
    if (found == m_peers.cend())
        return std::nullopt;
    return found->codePage;
}

quint32 LearnedPeers::taught(const QString& address) const {
    const auto found = m_peers.constFind(address);
    return found == m_peers.cend() ? 0 : found->taught;
}

bool LearnedPeers::learn(const QString& address, std::optional<charset::CodePage> codePage) {
    // The length is tested first, so an overlong string is never converted.
    if (address.size() > longestAddress || !isAddress(address.toLatin1()))
        return false;
    const auto found = m_peers.find(address);
    if (!codePage) {
        if (found == m_peers.end())
            return false;
        m_peers.erase(found);
        return true;
    }
    if (found != m_peers.end()) {
        found->codePage = *codePage;
        // The sum cannot wrap: at the limit it is 1,000,000,000, well within 32 bits, and min()
        // brings it back to 999,999,999.
        found->taught = std::min(found->taught + 1, taughtLimit);
        found->lastTaught = ++m_clock;
        return true;
    }
    // The 0 is a placeholder; insert() stamps the entry.
    insert(address, {*codePage, 1, 0});
    return true;
}

void LearnedPeers::restore(const Peer& peer) {
    if (peer.address.size() > longestAddress || !isAddress(peer.address.toLatin1()))
        return;
    // A count of 0 becomes 1, since a peer that is kept has taught at least once.
    const Entry entry{peer.codePage, std::clamp<quint32>(peer.taught, 1, taughtLimit), 0};
    const auto found = m_peers.find(peer.address);
    if (found != m_peers.end()) {
        *found = entry;
        found->lastTaught = ++m_clock;
        return;
    }
    insert(peer.address, entry);
}

void LearnedPeers::setDestination(const QList<QString>& addresses) {
    m_destination = addresses;
}

QList<LearnedPeers::Peer> LearnedPeers::inOrder() const {
    QList<std::pair<quint64, Peer>> byTime;
    byTime.reserve(m_peers.size());
    for (auto each = m_peers.cbegin(); each != m_peers.cend(); ++each)
        byTime.append({each->lastTaught, {each.key(), each->codePage, each->taught}});
    // Every stamp comes from its own ++m_clock, so no two are equal and the order is definite.
    std::sort(byTime.begin(), byTime.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<Peer> peers;
    peers.reserve(byTime.size());
    for (auto& [time, peer] : byTime)
        peers.append(std::move(peer));
    return peers;
}

void LearnedPeers::insert(const QString& address, Entry entry) {
    // Callers have already found the address absent, so an eviction here always pays for a new
    // entry.
    if (m_peers.size() >= limit)
        makeRoom();
    entry.lastTaught = ++m_clock;
    m_peers.insert(address, entry);
}

// One pass over at most `limit` peers, and only when a new address comes to a full set.
void LearnedPeers::makeRoom() {
    // Tuples compare left to right and false sorts before true: (false, 5, 90) gives way before
    // (true, 1, 3), and (false, 1, 10) before (false, 1, 20).
    const auto weight = [this](const QString& address, const Entry& entry) {
        return std::tuple(m_destination.contains(address), entry.taught, entry.lastTaught);
    };
    auto least = m_peers.begin();
    for (auto each = m_peers.begin(); each != m_peers.end(); ++each) {
        if (weight(each.key(), *each) < weight(least.key(), *least))
            least = each;
    }
    if (least != m_peers.end())
        m_peers.erase(least);
}

} // namespace settings

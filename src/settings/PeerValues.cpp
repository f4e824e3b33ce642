/*
 * Keeps three bounded lists in the order of use and matches hosts through one lower-cased key.
 * Lookups scan a list from the front; setters first reject input that is out of bounds or changes
 * nothing, then drop the host's old entry and add the new one at the recent end. Their bool result
 * tells the caller whether the values changed.
 */
#include "PeerValues.h"

#include <algorithm>

namespace settings {

namespace {

QByteArray hostKey(const QByteArray& host) {
    return host.toLower();
}

} // namespace

SendCodePage PeerValues::sendCodePage(const QByteArray& host) const {
    const QByteArray key = hostKey(host);
    for (const auto& [each, codePage] : m_sendCodePages) {
        if (each == key)
            return codePage;
    }
    // A host without an entry reads as Automatic, which is why Automatic itself is never stored.
    return SendCodePage::Automatic;
}

bool PeerValues::setSendCodePage(const QByteArray& host, SendCodePage codePage) {
    if (host.size() > hostLimit || sendCodePage(host) == codePage)
        return false;
    const QByteArray key = hostKey(host);
    // Removed before the size is checked, so changing a host's choice in a full list pushes no
    // other host out.
    m_sendCodePages.removeIf([&](const auto& choice) { return choice.first == key; });
    if (codePage != SendCodePage::Automatic) {
        if (m_sendCodePages.size() >= sendLimit)
            m_sendCodePages.removeFirst();
        m_sendCodePages.append({key, codePage});
    }
    return true;
}

bool PeerValues::useHost(const QByteArray& host) {
    // Compared as typed, not by key: "Alpha" after "alpha" counts as a change and replaces the
    // spelling kept.
    if (host.isEmpty() || host.size() > hostLimit ||
        (!m_recentHosts.isEmpty() && m_recentHosts.first() == host))
        return false;
    const QByteArray key = hostKey(host);
    m_recentHosts.removeIf([&](const QByteArray& each) { return hostKey(each) == key; });
    m_recentHosts.prepend(host);
    // One host is added per call, so dropping one restores the limit.
    if (m_recentHosts.size() > recentLimit)
        m_recentHosts.removeLast();
    return true;
}

QByteArray PeerValues::pairedFingerprint(const QByteArray& host) const {
    const QByteArray key = hostKey(host);
    for (const Pairing& pairing : m_pairings) {
        if (hostKey(pairing.host) == key)
            return pairing.fingerprint;
    }
    return {};
}

bool PeerValues::isPaired(QByteArrayView fingerprint) const {
    return !fingerprint.isEmpty() &&
           std::any_of(m_pairings.cbegin(), m_pairings.cend(),
                       [&](const Pairing& pairing) { return pairing.fingerprint == fingerprint; });
}

bool PeerValues::pair(const QByteArray& host, const QByteArray& fingerprint) {
    if (host.isEmpty() || host.size() > hostLimit || !isFingerprint(fingerprint))
        return false;
    const QByteArray key = hostKey(host);
    const auto found = std::find_if(m_pairings.begin(), m_pairings.end(),
                                    [&](const Pairing& each) { return hostKey(each.host) == key; });
    // Only a new host meets pairedLimit: with 32 pairings, a known host can still change its
    // fingerprint or spelling, and moves to the end.
    if (found != m_pairings.end()) {
        if (found->fingerprint == fingerprint && found->host == host)
            return false;
        m_pairings.erase(found);
    } else if (m_pairings.size() >= pairedLimit) {
        return false;
    }
    m_pairings.append({host, fingerprint});
    return true;
}

bool PeerValues::unpair(const QByteArray& host) {
    const QByteArray key = hostKey(host);
    return m_pairings.removeIf([&](const Pairing& each) { return hostKey(each.host) == key; }) > 0;
}

// Upper-case digits are refused because isPaired() compares fingerprints byte for byte.
bool PeerValues::isFingerprint(QByteArrayView word) {
    return word.size() == 64 && std::all_of(word.cbegin(), word.cend(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Order and the letter case of hosts count: the same recent hosts in another order are unequal.
bool PeerValues::operator==(const PeerValues& other) const {
    return acceptFrom == other.acceptFrom && notify == other.notify &&
           keepControls == other.keepControls && m_recentHosts == other.m_recentHosts &&
           m_pairings == other.m_pairings && m_sendCodePages == other.m_sendCodePages &&
           peers.inOrder() == other.peers.inOrder();
}

} // namespace settings

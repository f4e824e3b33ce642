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
    return SendCodePage::Automatic;
}

bool PeerValues::setSendCodePage(const QByteArray& host, SendCodePage codePage) {
    if (host.size() > hostLimit || sendCodePage(host) == codePage)
        return false;
    const QByteArray key = hostKey(host);
    m_sendCodePages.removeIf([&](const auto& choice) { return choice.first == key; });
    if (codePage != SendCodePage::Automatic) {
        if (m_sendCodePages.size() >= sendLimit)
            m_sendCodePages.removeFirst();
        m_sendCodePages.append({key, codePage});
    }
    return true;
}

bool PeerValues::useHost(const QByteArray& host) {
    if (host.isEmpty() || host.size() > hostLimit ||
        (!m_recentHosts.isEmpty() && m_recentHosts.first() == host))
        return false;
    const QByteArray key = hostKey(host);
    m_recentHosts.removeIf([&](const QByteArray& each) { return hostKey(each) == key; });
    m_recentHosts.prepend(host);
    if (m_recentHosts.size() > recentLimit)
        m_recentHosts.removeLast();
    return true;
}

bool PeerValues::operator==(const PeerValues& other) const {
    return acceptFrom == other.acceptFrom && notify == other.notify &&
           keepControls == other.keepControls && m_recentHosts == other.m_recentHosts &&
           m_sendCodePages == other.m_sendCodePages && peers.inOrder() == other.peers.inOrder();
}

} // namespace settings

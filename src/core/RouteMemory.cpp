/*
 * Remembers by IPv4 address what link attempts told, and answers from that whether to try the
 * link; an address without an entry is tried.
 */
#include "RouteMemory.h"

namespace core {

using Kind = peerlink::LinkError::Kind;

RouteMemory::Way RouteMemory::way(transfer::PeerAddress address) const {
    const auto found = m_found.find(address.toIPv4());
    return found == m_found.end() ? Way::Unknown : found->second.way;
}

// One found raw at 12:00 is tried again from 12:10 on, while way() still says Raw until an outcome
// changes the entry.
bool RouteMemory::triesLink(transfer::PeerAddress address, Clock::time_point now) const {
    const auto found = m_found.find(address.toIPv4());
    return found == m_found.end() || found->second.way != Way::Raw ||
           now - found->second.since >= recheck;
}

void RouteMemory::linked(transfer::PeerAddress address) {
    note(address, {Way::Link, {}});
}

void RouteMemory::failed(transfer::PeerAddress address, Kind kind, Clock::time_point now) {
    switch (kind) {
    case Kind::Refused:
    case Kind::Unreachable:
        // An earlier Link or Raw goes too, so triesLink() is true again at once.
        m_found.erase(address.toIPv4());
        return;
    case Kind::NoAnswer:
    case Kind::NotALink:
        note(address, {Way::Raw, now});
        return;
    // A Lemora answered: it stays one, whatever its certificate or its link's end.
    case Kind::WrongCertificate:
    case Kind::Lost:
    case Kind::Cut:
    case Kind::Listen:
        return;
    }
}

void RouteMemory::note(transfer::PeerAddress address, Found found) {
    // At 1024 entries a known address is still updated in place; only a new one empties the map.
    if (m_found.size() >= bound && !m_found.contains(address.toIPv4()))
        m_found.clear();
    m_found[address.toIPv4()] = found;
}

} // namespace core

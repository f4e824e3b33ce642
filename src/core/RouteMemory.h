#pragma once

#include "link/LinkError.h"
#include "transfer/PeerAddress.h"

#include <chrono>
#include <map>

namespace core {

// What the program has found of each address it sends to: a Lemora that answered on the link
// port, or a peer that did not and takes the raw wire. A raw address is looked at again once
// in a while, since its computer may have installed Lemora since; a linked one is kept until a
// link to it says otherwise. A refusal is not remembered: it comes at once, and the Lemora of
// a computer that refused may start any moment. Time is a parameter, so the decisions are
// tested directly.
class RouteMemory {
public:
    using Clock = std::chrono::steady_clock;
    enum class Way { Unknown, Link, Raw };

    // How long an address found raw is taken as raw before the link is tried again.
    static constexpr std::chrono::minutes recheck{10};
    // Addresses remembered at most; past it the memory starts afresh, which costs a try each.
    static constexpr std::size_t bound = 1024;

    Way way(transfer::PeerAddress address) const;
    // Whether a text for this address should try the link first.
    bool triesLink(transfer::PeerAddress address, Clock::time_point now) const;

    void linked(transfer::PeerAddress address);
    // A link attempt ended without a link: what it tells of the address, if anything.
    void failed(transfer::PeerAddress address, peerlink::LinkError::Kind kind,
                Clock::time_point now);

private:
    struct Found {
        Way way = Way::Unknown;
        Clock::time_point since;
    };
    void note(transfer::PeerAddress address, Found found);

    // By the address's number.
    std::map<quint32, Found> m_found;
};

} // namespace core

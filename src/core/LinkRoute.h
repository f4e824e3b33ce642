#pragma once

#include "RouteMemory.h"
#include "link/LinkError.h"
#include "transfer/PeerAddress.h"

#include <QByteArray>
#include <QObject>
#include <memory>

namespace peerlink {
class LinkSender;
struct Identity;
} // namespace peerlink

namespace core {

// The link side of the way to one destination: whether its address is tried on the link port,
// and the link itself. An address is tried unless the memory has it as raw; a paired host
// (a fingerprint pinned) is always tried, and its link must present that certificate. What
// each attempt finds is noted in the memory.
class LinkRoute : public QObject {
    Q_OBJECT
public:
    enum class Way {
        Raw,    // no link for this destination: none found, none tried, or no identity yet
        Trying, // an attempt is on its way
        Link,   // the link is up
        Ended,  // the link was had or is required (paired), and is down: tried again on demand
    };

    explicit LinkRoute(RouteMemory& memory, QObject* parent = nullptr);
    ~LinkRoute() override;

    // Without an identity there is no link: everything is raw, and nothing goes to a paired
    // host. Once it comes, the destination begun before is tried.
    void setIdentity(const peerlink::Identity& identity);
    bool hasIdentity() const { return m_sender != nullptr; }
    // The port the link is tried on; the default is peerlink::linkPort (tests change it).
    void setPort(quint16 port) { m_port = port; }

    // The destination now resolves to this address; `pinned` is its paired fingerprint, empty
    // for a host not paired. A link up or on its way to the same address with the same pin
    // stays. True when the way is judged anew.
    bool begin(transfer::PeerAddress address, const QByteArray& pinned);
    // Tries the link again now (Ended), or for an address remembered raw once its time to be
    // looked at again has come: true when an attempt started.
    bool retry();
    bool retryIfDue();
    // Lets what was handed over go out and then ends the link; nothing is tried until begin().
    void end();

    Way way() const;
    bool isPaired() const { return !m_pinned.isEmpty(); }
    // Whether the memory has the address as raw, as opposed to not known.
    bool remembersRaw() const { return m_memory.way(m_address) == RouteMemory::Way::Raw; }
    // Link: the text goes as one frame. False when not taken (not up, or too large a text).
    bool send(const QByteArray& text);

Q_SIGNALS:
    void ready();
    // The attempt failed or the link went down; way() already tells what now.
    void failed(const peerlink::LinkError& error);

private:
    void attempt();
    void attemptFailed(const peerlink::LinkError& error);

    RouteMemory& m_memory;
    std::unique_ptr<peerlink::LinkSender> m_sender;
    quint16 m_port;
    bool m_begun = false;
    bool m_ended = false;
    // The link was up since begin(): down, it is tried again for the next text.
    bool m_wasUp = false;
    transfer::PeerAddress m_address;
    QByteArray m_pinned;
};

} // namespace core

#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <compare>
#include <optional>

namespace transfer {

// An IPv4 address: where a peer's connection comes from, or one a host name resolves to.
class PeerAddress {
public:
    constexpr PeerAddress() = default;
    // In host byte order.
    constexpr explicit PeerAddress(quint32 ipv4)
        : m_ipv4(ipv4) {}

    constexpr quint32 toIPv4() const { return m_ipv4; }
    // Dotted decimal, 192.0.2.7.
    QString toString() const;
    // Dotted decimal with four parts of 0 to 255 each, nothing else.
    static std::optional<PeerAddress> fromString(QStringView text);

    friend constexpr auto operator<=>(const PeerAddress&, const PeerAddress&) = default;

private:
    quint32 m_ipv4 = 0;
};

} // namespace transfer

/*
 * Turns an IPv4 address into dotted decimal text and back, the first part being the highest byte;
 * parsing gives a whole address or nothing.
 */
#include "PeerAddress.h"

#include <QList>
#include <algorithm>

namespace transfer {

QString PeerAddress::toString() const {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(m_ipv4 >> 24)
        .arg((m_ipv4 >> 16) & 0xFF)
        .arg((m_ipv4 >> 8) & 0xFF)
        .arg(m_ipv4 & 0xFF);
}

std::optional<PeerAddress> PeerAddress::fromString(QStringView text) {
    // The split keeps empty parts, so "1.2.3." passes the count of four and fails on its empty
    // last part.
    const auto parts = text.split(u'.');
    if (parts.size() != 4)
        return std::nullopt;
    quint32 address = 0;
    for (const QStringView part : parts) {
        // Digits only: no sign, no blank, no hexadecimal, at most three of them.
        if (part.isEmpty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return std::nullopt;
        // Read as decimal even with leading zeros: "010" is 10.
        const uint value = part.toUInt();
        if (value > 255)
            return std::nullopt;
        address = (address << 8) | value;
    }
    return PeerAddress(address);
}

} // namespace transfer

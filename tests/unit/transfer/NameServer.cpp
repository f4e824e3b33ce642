/*
 * Answers DNS queries over UDP on loopback port 53 from the Qt event loop. The notifier calls
 * readQueries(), which parses each packet with question() and either replies at once or keeps the
 * query in m_waiting until the test calls answer(). A Query carries its packet and sender, so a
 * reply needs nothing else. Names are looked up in lower case without a final dot, so resolve()
 * and hold() must be given them in that form.
 */
#include "NameServer.h"

#include <QSocketNotifier>
#include <arpa/inet.h>
#include <array>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr qsizetype headerBytes = 12;

quint16 read16(const QByteArray& packet, qsizetype at) {
    // Through quint8 first: a plain char may be signed, and a byte of 0x80 or more would then
    // spill into the high bits.
    return static_cast<quint16>((static_cast<quint8>(packet[at]) << 8) |
                                static_cast<quint8>(packet[at + 1]));
}

void append16(QByteArray& packet, quint16 value) {
    packet += static_cast<char>(value >> 8);
    packet += static_cast<char>(value & 0xFF);
}

// The queried name in dotted form, lower case, and where the question ends; nothing for a
// packet that is no query of one name.
std::optional<std::pair<QByteArray, qsizetype>> question(const QByteArray& packet) {
    // The size is tested first because read16() does no bounds check of its own; offset 4 holds
    // the number of questions.
    if (packet.size() < headerBytes || read16(packet, 4) != 1)
        return std::nullopt;
    QByteArray name;
    qsizetype at = headerBytes;
    while (at < packet.size() && packet[at] != 0) {
        const int length = static_cast<quint8>(packet[at]);
        // A label has at most 63 bytes; greater length bytes mark compression pointers, which are
        // refused here.
        if (length > 63 || at + 1 + length > packet.size())
            return std::nullopt;
        if (!name.isEmpty())
            name += '.';
        name += packet.mid(at + 1, length).toLower();
        at += 1 + length;
    }
    // The terminating zero, then the type and the class.
    at += 1 + 4;
    // A packet cut off within the type or class ends here. For "a.b" the labels take 4 bytes, so
    // the question ends at 12 + 4 + 5 = 21.
    if (at > packet.size())
        return std::nullopt;
    return std::pair{name, at};
}

} // namespace

NameServer::NameServer() {
    const int descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (descriptor < 0 ||
        ::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (descriptor >= 0)
            ::close(descriptor);
        // m_descriptor stays -1, so isUp() is false.
        return;
    }
    m_descriptor = descriptor;
    m_notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readQueries(); });
}

NameServer::~NameServer() {
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

void NameServer::readQueries() {
    std::array<char, 1500> buffer;
    for (;;) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t got = ::recvfrom(m_descriptor, buffer.data(), buffer.size(), 0,
                                       reinterpret_cast<sockaddr*>(&from), &length);
        // The socket does not block, so an empty one ends the loop with -1.
        if (got <= 0)
            return;
        const QByteArray packet(buffer.data(), got);
        const auto asked = question(packet);
        if (!asked)
            continue;
        // The resolver asks again with the same number when it has waited in vain.
        const QByteArray key = packet.left(2) + asked->first;
        if (m_seen.contains(key))
            m_askedAgain = true;
        m_seen.insert(key);
        const Query query{packet, from, asked->first};
        // Holding is tested first: a name both held and given an address waits.
        if (m_held.contains(query.name))
            m_waiting.append(query);
        else if (m_addresses.contains(query.name))
            answer(query, m_addresses.value(query.name));
        else
            answer(query, std::nullopt);
    }
}

// The packet must be one question() accepts, as those from readQueries() are, since the result is
// used unchecked. A repeat with identical bytes leaves m_waiting together with its first copy.
void NameServer::answer(const Query& query, std::optional<in_addr> address) {
    m_waiting.removeIf([&](const Query& q) { return q.packet == query.packet; });
    const auto asked = question(query.packet);
    QByteArray reply = query.packet.left(2);
    // A response, recursion desired and available; "no such name" when there is no address.
    append16(reply, address ? 0x8180 : 0x8183);
    append16(reply, 1);
    append16(reply, address ? 1 : 0);
    append16(reply, 0);
    append16(reply, 0);
    // Only the question is copied; whatever followed it in the query is dropped, in keeping with
    // the zero counts above.
    reply += query.packet.mid(headerBytes, asked->second - headerBytes);
    if (address) {
        // The two top bits mark a pointer, the rest is the offset 12, where the question's name
        // starts.
        append16(reply, 0xC00C); // the name, as in the question
        append16(reply, 1);      // A
        append16(reply, 1);      // IN
        append16(reply, 0);
        append16(reply, 60); // time to live
        append16(reply, 4);
        reply.append(reinterpret_cast<const char*>(&address->s_addr), 4);
    }
    ::sendto(m_descriptor, reply.constData(), reply.size(), 0,
             reinterpret_cast<const sockaddr*>(&query.from), sizeof query.from);
}

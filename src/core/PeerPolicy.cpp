/*
 * Answers, for one peer at a time, whether its connection is taken, which code page its text is
 * read in and which one a text to the destination is written in. The answers come from the
 * settings, where pairings are looked up by host or address text and learned histories by address
 * text. The raw and link checks share one test of whether an address belongs to a paired host.
 * Receiving also writes: each text updates its sender's history, and the state before it is
 * remembered so that a continued text can be judged afresh.
 */
#include "PeerPolicy.h"

#include "charset/CodePageGuess.h"
#include "charset/Lesson.h"
#include "transfer/PeerText.h"

#include <cstring>

using charset::CodePage;
using settings::AcceptFrom;
using settings::SendCodePage;
using transfer::PeerAddress;

namespace core {

namespace {

// Eight bytes at a time: a text of many megabytes is looked at as it arrives.
bool isAscii(const QByteArray& text) {
    const char* at = text.constData();
    const char* const end = at + text.size();
    // A text of 19 bytes takes two rounds here and leaves three bytes to the loop below. The copy
    // into a word avoids a misaligned read, and byte order does not matter as the mask is the same
    // for each byte.
    for (; end - at >= 8; at += 8) {
        quint64 word = 0;
        std::memcpy(&word, at, sizeof word);
        if ((word & 0x8080808080808080ULL) != 0)
            return false;
    }
    for (; at < end; ++at) {
        if (static_cast<unsigned char>(*at) >= 0x80)
            return false;
    }
    return true;
}

// A text whose judged head is ASCII. An ASCII text reads alike in every code page: it is in
// the one learned of its peer, for its line ends. Bytes that are not ASCII further on are
// judged from the first of them, here and only here.
std::optional<CodePage> codePageOfAsciiHead(const QByteArray& text,
                                            const charset::PeerHistory& history) {
    if (isAscii(text))
        return history.codePage;
    // No code page stands for UTF-8 here. Once one has been learned, even valid UTF-8 goes on to
    // be weighed against that history.
    if (!history.codePage && text.isValidUtf8())
        return std::nullopt;
    return charset::likelyReading(text, history, charset::judgedBytes);
}

} // namespace

bool PeerPolicy::accepts(PeerAddress from, const QList<PeerAddress>& destination) const {
    // Until the destination has resolved its list is empty, so DestinationOnly takes nobody.
    return m_settings.acceptFrom() != AcceptFrom::DestinationOnly || destination.contains(from);
}

bool PeerPolicy::acceptsRaw(PeerAddress from, const QByteArray& host,
                            const QList<PeerAddress>& destination) const {
    return m_settings.acceptFrom() != AcceptFrom::PairedOnly && accepts(from, destination) &&
           !isPairedAddress(from, host, destination);
}

bool PeerPolicy::hearsLink(PeerAddress from, const QByteArray& fingerprint, const QByteArray& host,
                           const QList<PeerAddress>& destination) const {
    // Asked before the address is looked at, so a paired peer is still heard after moving to
    // another address.
    if (m_settings.isPaired(fingerprint))
        return true;
    return m_settings.acceptFrom() != AcceptFrom::PairedOnly &&
           !isPairedAddress(from, host, destination);
}

QByteArray PeerPolicy::pinnedFingerprint(const QByteArray& host,
                                         const QList<PeerAddress>& destination) const {
    if (QByteArray pinned = m_settings.pairedFingerprint(host); !pinned.isEmpty())
        return pinned;
    for (const PeerAddress address : destination) {
        // Program::pairingOffered() keeps a peer outside the destination under this same address
        // text.
        if (QByteArray pinned = m_settings.pairedFingerprint(address.toString().toLatin1());
            !pinned.isEmpty())
            return pinned;
    }
    return {};
}

bool PeerPolicy::isPairedAddress(PeerAddress from, const QByteArray& host,
                                 const QList<PeerAddress>& destination) const {
    // If the destination resolves to A and B and only A is paired, B counts as paired too.
    return !m_settings.pairedFingerprint(from.toString().toLatin1()).isEmpty() ||
           (destination.contains(from) && !pinnedFingerprint(host, destination).isEmpty());
}

ReceivedText PeerPolicy::receive(const QByteArray& text, PeerAddress from, bool extends) {
    const QString address = from.toString();
    // A continued text starts from the history before its first part, so that part is not counted
    // twice. If another peer's text came between, that state is gone and the current history
    // serves.
    const charset::PeerHistory before =
        extends && address == m_lastTeacher ? m_historyBeforeLastText : m_settings.history(address);
    m_lastTeacher = address;
    // Through parts one, two and three this stays the history from before part one.
    m_historyBeforeLastText = before;
    const charset::Lesson lesson = charset::lessonOf(text, before);
    if (!lesson.tells) {
        // What the part taught, if anything, is taken back.
        if (extends)
            m_settings.learn(address, before);
        return {text, codePageOfAsciiHead(text, before)};
    }
    m_settings.learn(address, lesson.after);
    return {text, lesson.reading};
}

std::optional<CodePage> PeerPolicy::codePageFor(const QByteArray& host,
                                                const QList<PeerAddress>& destination) const {
    switch (m_settings.sendCodePage(host)) {
    case SendCodePage::Utf8:
        return std::nullopt;
    case SendCodePage::Cp932:
        return CodePage::Cp932;
    case SendCodePage::Windows1252:
        return CodePage::Windows1252;
    case SendCodePage::Automatic:
        break;
    }
    // The first address with a learned code page decides, in list order; with none learned the
    // text goes as UTF-8.
    for (const PeerAddress address : destination) {
        if (const auto learned = m_settings.learnedCodePage(address.toString()))
            return learned;
    }
    return std::nullopt;
}

void PeerPolicy::noteDestination(const QList<PeerAddress>& destination) {
    QList<QString> addresses;
    addresses.reserve(destination.size());
    for (const PeerAddress address : destination)
        addresses.append(address.toString());
    m_settings.setDestination(addresses);
}

charset::Encoded PeerPolicy::textFor(const QByteArray& utf8, const QByteArray& host,
                                     const QList<PeerAddress>& destination) const {
    return transfer::textForPeer(utf8, codePageFor(host, destination));
}

} // namespace core

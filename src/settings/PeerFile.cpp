/*
 * Turns PeerValues into lines of text and back. parse() walks the lines from the last to the
 * first, so the first valid line it meets for a key is the one that counts, and gathers what it
 * keeps in local lists with the latest in front. It then replays those lists from the back into a
 * PeerValues, oldest first, so that the latest entry is also the last one set. text() relies on
 * the same order: it writes the latest last and a peer's count below its peer.
 */
#include "PeerFile.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace settings::peerFile {

namespace {

constexpr QByteArrayView heading = "# Lemora: how texts go to and come from other computers\n";

// The file's words for the values, one a value.
constexpr std::pair<const char*, SendCodePage> sendWords[] = {
    {"utf-8", SendCodePage::Utf8},
    {"cp932", SendCodePage::Cp932},
    {"windows-1252", SendCodePage::Windows1252},
};
constexpr std::pair<const char*, charset::CodePage> learnedWords[] = {
    {"cp932", charset::CodePage::Cp932},
    {"windows-1252", charset::CodePage::Windows1252},
};

// The longest lines there can be: the limits of the parts keep the file within what is read.
constexpr qsizetype longestAddress = LearnedPeers::longestAddress;
// "send " is 5 bytes, each host byte may grow to three ("%0A"), then come a space, 12 bytes for
// "windows-1252" and the line end.
constexpr qsizetype longestSend = 5 + 3 * PeerValues::hostLimit + 1 + 12 + 1;
constexpr qsizetype longestPeer = 5 + longestAddress + 1 + 12 + 1;
// "taught " is 7 bytes and the count at most 9 digits. With its peer line that makes 33 + 34 = 67
// bytes a peer, or 68,608 for 1024 of them.
constexpr qsizetype longestTaught = 7 + longestAddress + 1 + 9 + 1;
constexpr qsizetype longestPaired = 7 + 3 * PeerValues::hostLimit + 1 + 64 + 1;
// "accept destination", "accept paired", "notify" and "keep controls", each with its line end.
constexpr qsizetype longestChoices = 19 + 14 + 7 + 14;
constexpr qsizetype longestRecent = 7 + 3 * PeerValues::hostLimit + 1;
// Adds up the worst case of every part, so raising a limit too far stops the build instead of
// losing lines on the next read.
static_assert(heading.size() + longestChoices + PeerValues::recentLimit * longestRecent +
                      PeerValues::sendLimit * longestSend +
                      PeerValues::pairedLimit * longestPaired +
                      LearnedPeers::limit * (longestPeer + longestTaught) <=
                  readLimit,
              "a file written must be read back whole");
// countOf() refuses a tenth digit, so a higher limit would let text() write counts that parse()
// drops.
static_assert(LearnedPeers::taughtLimit == 999'999'999, "a count has at most 9 digits");

// The match is exact, letter case included; an unknown word gives nothing and the caller passes
// over the line.
template <class Value, std::size_t n>
std::optional<Value> valueOf(const std::pair<const char*, Value> (&words)[n], QByteArrayView word) {
    for (const auto& [name, value] : words) {
        if (word == name)
            return value;
    }
    return std::nullopt;
}

// A value without a word gives an empty one. The line then ends in a space, comes back as two
// words and is passed over, so a new value needs its entry in the table.
template <class Value, std::size_t n>
QByteArray wordOf(const std::pair<const char*, Value> (&words)[n], Value value) {
    for (const auto& [name, each] : words) {
        if (each == value)
            return name;
    }
    return {};
}

// Nine digits make at most 999,999,999, which fits in 32 bits, so the loop needs no overflow
// check. Leading zeros are accepted: "007" is 7.
std::optional<quint32> countOf(QByteArrayView word) {
    if (word.isEmpty() || word.size() > 9 ||
        !std::all_of(word.cbegin(), word.cend(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    quint32 count = 0;
    for (const char c : word)
        count = count * 10 + static_cast<quint32>(c - '0');
    return count;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A line's first words, apart by one space once the white space at its ends is gone; `count`
// is 4 for a line of more than three.
struct Words {
    // Views into the line, valid only as long as the text behind it.
    std::array<QByteArrayView, 3> at;
    int count = 0;
};

// Two spaces in a row make an empty word: "send a  utf-8" splits into "send", "a", "" and a rest,
// so its count is 4 and no branch of parse() takes it. A blank line gives one empty word.
Words wordsOf(QByteArrayView line) {
    while (!line.isEmpty() && isSpace(line.front()))
        line = line.sliced(1);
    while (!line.isEmpty() && isSpace(line.back()))
        line.chop(1);
    Words words;
    while (true) {
        // Tested before the store below, which would otherwise write past the third element.
        if (words.count == 3) {
            words.count = 4;
            return words;
        }
        const qsizetype space = line.indexOf(' ');
        words.at[words.count++] = space < 0 ? line : line.first(space);
        if (space < 0)
            return words;
        line = line.sliced(space + 1);
    }
}

// Each line of the text, the last one first, as splitting at every LF makes them.
template <class Handle>
void eachLineFromLast(QByteArrayView text, Handle&& handle) {
    // For "a\nb\n" the calls are "", "b", "a": the text after the final LF counts as an empty
    // line.
    qsizetype end = text.size();
    while (true) {
        // Searches only the first `end` bytes, so the LF that closed the line handled before is
        // out of reach. At end 0, as when the text begins with an LF, there is nothing to search
        // and the last call gets an empty line.
        const void* const newline = end > 0 ? ::memrchr(text.data(), '\n', end) : nullptr;
        const qsizetype start =
            newline == nullptr ? 0 : static_cast<const char*>(newline) - text.data() + 1;
        handle(text.sliced(start, end - start));
        if (start == 0)
            return;
        end = start - 1;
    }
}

// The first byte of the line that is no white space, or 0.
char firstOf(QByteArrayView line) {
    const auto first = std::find_if_not(line.cbegin(), line.cend(), isSpace);
    return first == line.cend() ? '\0' : *first;
}

} // namespace

// From the last line up, in one pass: once a part is full, an older line of it costs a glance.
// A count is taken where its peer's line is among those kept, as the writer puts it.
PeerValues parse(QByteArrayView text) {
    PeerValues values;
    QList<std::pair<QByteArray, SendCodePage>> sends;
    // The latest first, as the lines from the last up give them.
    QList<QByteArray> recent;
    // Lower-case forms, so that hosts differing only in ASCII case share one entry.
    QSet<QByteArray> sendHosts;
    // These addresses, like the keys of `counts`, point into `text` and are copied only at the
    // replay below.
    QList<std::pair<QByteArrayView, charset::CodePage>> peers;
    QSet<QByteArrayView> peerAddresses;
    // Read upwards, a count comes before its peer, so counts are held here by address and joined
    // to the peers at the end.
    QHash<QByteArrayView, quint32> counts;
    std::optional<AcceptFrom> acceptFrom;
    QList<Pairing> pairings;
    QSet<QByteArray> pairedHosts;
    eachLineFromLast(text, [&](QByteArrayView line) {
        const bool peersFull = peers.size() >= LearnedPeers::limit;
        // One byte decides whether the line is worth splitting. Returning leaves only this line;
        // the walk goes on.
        switch (firstOf(line)) {
        case 'a': // accept
        case 'n': // notify
        case 'k': // keep controls
        case 'r': // recent
            break;
        case 's':
            if (sends.size() >= PeerValues::sendLimit)
                return;
            break;
        case 'p': // peer, paired
            // The letter stands for two kinds of line, so it is skipped only when both are full;
            // the branches below test their own limit again.
            if (peersFull && pairings.size() >= PeerValues::pairedLimit)
                return;
            break;
        case 't':
            // Once the peers are full, the counts of all those kept have been met, because each
            // stands below its peer. This depends on the order in which text() writes the two
            // lines.
            if (peersFull || counts.size() >= LearnedPeers::limit)
                return;
            break;
        default:
            return;
        }
        const Words words = wordsOf(line);
        if (words.count == 2 && words.at[0] == "accept") {
            // The lowest valid line wins: "accept destination" followed by "accept paired" gives
            // PairedOnly. An unknown word leaves the choice open for a line further up.
            if (acceptFrom)
                return;
            if (words.at[1] == "destination")
                acceptFrom = AcceptFrom::DestinationOnly;
            else if (words.at[1] == "paired")
                acceptFrom = AcceptFrom::PairedOnly;
        } else if (words.count == 1 && words.at[0] == "notify") {
            values.notify = true;
        } else if (words.count == 2 && words.at[0] == "keep" && words.at[1] == "controls") {
            values.keepControls = true;
        } else if (words.count == 2 && words.at[0] == "recent" &&
                   recent.size() < PeerValues::recentLimit) {
            recent.append(QByteArray::fromPercentEncoding(words.at[1].toByteArray()));
        } else if (words.count == 3 && words.at[0] == "send") {
            const auto codePage = valueOf(sendWords, words.at[2]);
            // Leaves before the host is noted, so an older line with a known word can still speak
            // for it.
            if (!codePage)
                return;
            const QByteArray host =
                QByteArray::fromPercentEncoding(words.at[1].toByteArray()).toLower();
            if (host.size() > PeerValues::hostLimit || sendHosts.contains(host))
                return;
            sendHosts.insert(host);
            sends.append({host, *codePage});
        } else if (words.count == 3 && words.at[0] == "paired" &&
                   pairings.size() < PeerValues::pairedLimit &&
                   PeerValues::isFingerprint(words.at[2])) {
            // The host keeps its letter case for the pairing; only the key used to find repeats is
            // lowered.
            const QByteArray host = QByteArray::fromPercentEncoding(words.at[1].toByteArray());
            const QByteArray key = host.toLower();
            if (host.isEmpty() || host.size() > PeerValues::hostLimit || pairedHosts.contains(key))
                return;
            pairedHosts.insert(key);
            pairings.append({host, words.at[2].toByteArray()});
        } else if (words.count == 3 && words.at[0] == "peer" && !peersFull &&
                   LearnedPeers::isAddress(words.at[1])) {
            const auto codePage = valueOf(learnedWords, words.at[2]);
            if (!codePage || peerAddresses.contains(words.at[1]))
                return;
            peerAddresses.insert(words.at[1]);
            peers.append({words.at[1], *codePage});
        } else if (words.count == 3 && words.at[0] == "taught" &&
                   LearnedPeers::isAddress(words.at[1]) && !counts.contains(words.at[1])) {
            // A malformed count is not stored, so an older line for the address may still supply
            // one.
            if (const auto count = countOf(words.at[2]))
                counts.insert(words.at[1], *count);
        }
    });

    values.acceptFrom = acceptFrom.value_or(AcceptFrom::Everyone);
    // The oldest first, each made the latest in turn.
    std::for_each(recent.crbegin(), recent.crend(),
                  [&](const QByteArray& host) { values.useHost(host); });
    std::for_each(sends.crbegin(), sends.crend(),
                  [&](const auto& send) { values.setSendCodePage(send.first, send.second); });
    std::for_each(pairings.crbegin(), pairings.crend(),
                  [&](const Pairing& pairing) { values.pair(pairing.host, pairing.fingerprint); });
    // restore() stamps each peer as the latest, so going from oldest to newest rebuilds the order
    // of teaching. A peer without a count line gets 1.
    std::for_each(peers.crbegin(), peers.crend(), [&](const auto& peer) {
        values.peers.restore(
            {QString::fromLatin1(peer.first), peer.second, counts.value(peer.first, 1)});
    });
    return values;
}

QByteArray text(const PeerValues& values) {
    QByteArray text = heading.toByteArray();
    if (values.acceptFrom != AcceptFrom::Everyone)
        text += "accept destination\n";
    if (values.acceptFrom == AcceptFrom::PairedOnly)
        text += "accept paired\n";
    if (values.notify)
        text += "notify\n";
    if (values.keepControls)
        text += "keep controls\n";
    // The latest last, so that the reader, from the last line up, meets it first.
    const QList<QByteArray>& recent = values.recentHosts();
    std::for_each(recent.crbegin(), recent.crend(), [&](const QByteArray& host) {
        text += "recent " + host.toPercentEncoding() + '\n';
    });
    // Encoding turns a space into %20 and an LF into %0A, so no host can split its line or begin
    // another.
    for (const auto& [host, codePage] : values.sendCodePages())
        text += "send " + host.toPercentEncoding() + ' ' + wordOf(sendWords, codePage) + '\n';
    for (const Pairing& pairing : values.pairings())
        text += "paired " + pairing.host.toPercentEncoding() + ' ' + pairing.fingerprint + '\n';
    for (const LearnedPeers::Peer& peer : values.peers.inOrder()) {
        const QByteArray address = peer.address.toLatin1();
        text += "peer " + address + ' ' + wordOf(learnedWords, peer.codePage) + '\n';
        // A count of 1 is what parse() assumes when the line is absent.
        if (peer.taught > 1)
            text += "taught " + address + ' ' + QByteArray::number(peer.taught) + '\n';
    }
    return text;
}

} // namespace settings::peerFile

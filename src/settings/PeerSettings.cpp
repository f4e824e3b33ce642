/*
 * Keeps the choices in memory and mirrors them in a small text file of one value a line. load()
 * falls back to the defaults and lets parse() fill in what the file says; text() writes the words
 * that parse() reads, so the two and the word tables must change together. A setter that changes
 * nothing returns early; otherwise it changes the memory first and then calls save(), whose result
 * it ignores.
 */
#include "PeerSettings.h"

#include "RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace settings {

namespace {

constexpr QLatin1String fileName("lemora-peers.conf");

// The file's words for the values, one a value.
constexpr std::pair<const char*, SendCodePage> sendWords[] = {
    {"utf-8", SendCodePage::Utf8},
    {"cp932", SendCodePage::Cp932},
    {"windows-1252", SendCodePage::Windows1252},
};
// A peer line that says utf-8 finds no match here and is passed over.
constexpr std::pair<const char*, charset::CodePage> learnedWords[] = {
    {"cp932", charset::CodePage::Cp932},
    {"windows-1252", charset::CodePage::Windows1252},
};

template <class Value, std::size_t n>
std::optional<Value> valueOf(const std::pair<const char*, Value> (&words)[n],
                             const QByteArray& word) {
    for (const auto& [name, value] : words) {
        if (word == name)
            return value;
    }
    return std::nullopt;
}

// Gives an empty word for a value without a row, such as SendCodePage::Automatic, which
// setSendCodePage() never stores.
template <class Value, std::size_t n>
QByteArray wordOf(const std::pair<const char*, Value> (&words)[n], Value value) {
    for (const auto& [name, each] : words) {
        if (each == value)
            return name;
    }
    return {};
}

// Every lookup, insertion and removal in m_sendCodePages goes through this key; one that did not
// would miss entries for hosts typed with capitals.
QByteArray hostKey(const QByteArray& host) {
    return host.toLower();
}

bool isDottedAddress(const QByteArray& word) {
    return !word.isEmpty() && word.size() <= 15 && word.count('.') == 3 &&
           std::all_of(word.cbegin(), word.cend(),
                       [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

} // namespace

PeerSettings::PeerSettings(QString path, bool makeFolder)
    : m_path(std::move(path))
    , m_makeFolder(makeFolder) {}

PeerSettings PeerSettings::beside(const QString& settingsPath, bool makeFolder) {
    return PeerSettings(QFileInfo(settingsPath).path() + QLatin1Char('/') + fileName, makeFolder);
}

void PeerSettings::load() {
    // Reset before reading, so that no earlier value survives a file that is missing or lacks its
    // line.
    m_acceptFrom = AcceptFrom::Everyone;
    m_sendCodePages.clear();
    m_peers.clear();
    try {
        // A last line that readLimit cuts inside its last word matches nothing in parse() and is
        // passed over.
        parse(regularFile::readHead(m_path, readLimit));
    } catch (const SettingsError&) {
        // Missing, unreadable or no regular file: the defaults stand.
    }
}

// One value a line, words apart by one space; a host is percent-encoded, since it may hold
// any byte. A line that is not one of these is passed over.
//   accept destination
//   send <host> utf-8|cp932|windows-1252
//   peer <address> cp932|windows-1252
void PeerSettings::parse(const QByteArray& text) {
    for (const QByteArray& line : text.split('\n')) {
        // Trimming also takes off the CR of a CR LF file. Two spaces in a row give an empty word
        // between them, which is how an empty host comes back from its line.
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.size() == 2 && words[0] == "accept" && words[1] == "destination") {
            m_acceptFrom = AcceptFrom::DestinationOnly;
        } else if (words.size() == 3 && words[0] == "send") {
            if (const auto codePage = valueOf(sendWords, words[2]))
                m_sendCodePages.insert(hostKey(QByteArray::fromPercentEncoding(words[1])),
                                       *codePage);
        } else if (words.size() == 3 && words[0] == "peer" && isDottedAddress(words[1])) {
            if (const auto codePage = valueOf(learnedWords, words[2])) {
                const QString address = QString::fromLatin1(words[1]);
                // Of several lines for one address the last decides both the code page and the
                // place in the order.
                m_peers.removeIf([&](const auto& peer) { return peer.first == address; });
                m_peers.append({address, *codePage});
            }
        }
    }
    // The front of the list is the oldest: of 1030 different addresses, the first six go.
    while (m_peers.size() > peerLimit)
        m_peers.removeFirst();
}

QByteArray PeerSettings::text() const {
    QByteArray text("# Lemora: how texts go to and come from other computers\n");
    if (m_acceptFrom == AcceptFrom::DestinationOnly)
        text += "accept destination\n";
    // Percent-encoding turns "my pc" into "my%20pc", so no host can break the split at spaces or
    // line ends.
    for (auto each = m_sendCodePages.cbegin(); each != m_sendCodePages.cend(); ++each)
        text +=
            "send " + each.key().toPercentEncoding() + ' ' + wordOf(sendWords, each.value()) + '\n';
    for (const auto& [address, codePage] : m_peers)
        text += "peer " + address.toLatin1() + ' ' + wordOf(learnedWords, codePage) + '\n';
    return text;
}

SendCodePage PeerSettings::sendCodePage(const QByteArray& host) const {
    return m_sendCodePages.value(hostKey(host), SendCodePage::Automatic);
}

void PeerSettings::setSendCodePage(const QByteArray& host, SendCodePage codePage) {
    if (sendCodePage(host) == codePage)
        return;
    // Automatic is held as the absence of an entry, which is what sendCodePage() reads back and
    // why the file needs no word for it.
    if (codePage == SendCodePage::Automatic)
        m_sendCodePages.remove(hostKey(host));
    else
        m_sendCodePages.insert(hostKey(host), codePage);
    save();
}

void PeerSettings::setAcceptFrom(AcceptFrom acceptFrom) {
    if (m_acceptFrom == acceptFrom)
        return;
    m_acceptFrom = acceptFrom;
    save();
}

std::optional<charset::CodePage> PeerSettings::learnedCodePage(const QString& address) const {
    for (const auto& [each, codePage] : m_peers) {
        if (each == address)
            return codePage;
    }
    return std::nullopt;
}

void PeerSettings::learn(const QString& address, std::optional<charset::CodePage> codePage) {
    // Learning the same code page again neither writes the file nor makes the address the latest.
    if (learnedCodePage(address) == codePage)
        return;
    // Removed and then appended at the end, so that a changed address counts as the latest
    // learned.
    m_peers.removeIf([&](const auto& peer) { return peer.first == address; });
    if (codePage)
        m_peers.append({address, *codePage});
    while (m_peers.size() > peerLimit)
        m_peers.removeFirst();
    save();
}

bool PeerSettings::save() const {
    // Without a path the values live in memory only.
    if (m_path.isEmpty())
        return false;
    try {
        // The folder comes first, since replace() makes its new file there.
        if (m_makeFolder)
            regularFile::makeFolders(QFileInfo(m_path).path(), QFile::encodeName(m_path));
        regularFile::replace(m_path, text(), regularFile::InPlace::Never);
    } catch (const SettingsError&) {
        return false;
    }
    return true;
}

} // namespace settings

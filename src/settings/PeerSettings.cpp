/*
 * Holds the peer values in memory and carries each change to their file. Setters change the values
 * first and write only if something differed: the user's choices through save() at once, learned
 * code pages through saveLater() and its timer. Both share m_unsaved, which is raised before a
 * write and lowered only after it succeeds, so flush() can tell whether anything is still owed.
 */
#include "PeerSettings.h"

#include "RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <limits>
#include <utility>

namespace settings {

namespace {

constexpr QLatin1String peersFileName("lemora-peers.conf");

} // namespace

PeerSettings::PeerSettings(QString path, bool makeFolder)
    : m_path(std::move(path))
    , m_makeFolder(makeFolder) {}

PeerSettings PeerSettings::beside(const QString& settingsPath, bool makeFolder) {
    // A bare file name has the path ".", which gives "./lemora-peers.conf".
    return PeerSettings(QFileInfo(settingsPath).path() + QLatin1Char('/') + peersFileName,
                        makeFolder);
}

// The timer calls back into the object that made it, so each object keeps its own; what
// waited for the file in the other one waits in this one.
PeerSettings::PeerSettings(PeerSettings&& other) noexcept
    : m_path(std::move(other.m_path))
    , m_makeFolder(other.m_makeFolder)
    , m_values(std::move(other.m_values)) {
    if (std::exchange(other.m_unsaved, false))
        saveLater();
    // The old timer's callback holds a pointer to the other object, so it goes and is not handed
    // over.
    other.m_saveTimer.reset();
}

PeerSettings& PeerSettings::operator=(PeerSettings&& other) noexcept {
    // Without this, a move onto itself would drop the waiting change and the timer.
    if (this == &other)
        return *this;
    m_path = std::move(other.m_path);
    m_makeFolder = other.m_makeFolder;
    m_values = std::move(other.m_values);
    // What waited here belonged to the values just replaced, so its write is called off. The timer
    // stays, since its callback already points to this object.
    m_unsaved = false;
    if (m_saveTimer)
        m_saveTimer->stop();
    if (std::exchange(other.m_unsaved, false))
        saveLater();
    other.m_saveTimer.reset();
    return *this;
}

PeerSettings::~PeerSettings() = default;

void PeerSettings::load() {
    m_values = PeerValues();
    try {
        // A full-length head without any LF is cut to nothing (-1 + 1 = 0) and gives the defaults.
        QByteArray text = regularFile::readHead(m_path, readLimit);
        // A file longer than what is read is cut in the middle of a line, which is no line.
        if (text.size() == readLimit)
            text.truncate(text.lastIndexOf('\n') + 1);
        m_values = peerFile::parse(text);
    } catch (const SettingsError&) {
        // Missing, unreadable or no regular file: the defaults stand.
    }
}

SendCodePage PeerSettings::sendCodePage(const QByteArray& host) const {
    return m_values.sendCodePage(host);
}

void PeerSettings::setSendCodePage(const QByteArray& host, SendCodePage codePage) {
    if (m_values.setSendCodePage(host, codePage))
        save();
}

void PeerSettings::setAcceptFrom(AcceptFrom acceptFrom) {
    if (m_values.acceptFrom == acceptFrom)
        return;
    m_values.acceptFrom = acceptFrom;
    save();
}

void PeerSettings::useHost(const QByteArray& host) {
    if (m_values.useHost(host))
        save();
}

void PeerSettings::setNotify(bool on) {
    if (std::exchange(m_values.notify, on) != on)
        save();
}

void PeerSettings::setKeepControls(bool on) {
    if (std::exchange(m_values.keepControls, on) != on)
        save();
}

bool PeerSettings::pair(const QByteArray& host, const QByteArray& fingerprint) {
    // No change can mean already paired or refused. The lookup tells them apart: the same
    // fingerprint on record is a success that needs no write, and an empty one never counts.
    if (!m_values.pair(host, fingerprint))
        return m_values.pairedFingerprint(host) == fingerprint && !fingerprint.isEmpty();
    save();
    return true;
}

void PeerSettings::unpair(const QByteArray& host) {
    if (m_values.unpair(host))
        save();
}

std::optional<charset::CodePage> PeerSettings::learnedCodePage(const QString& address) const {
    return m_values.peers.codePage(address);
}

void PeerSettings::learn(const QString& address, std::optional<charset::CodePage> codePage) {
    if (m_values.peers.learn(address, codePage))
        saveLater();
}

charset::PeerHistory PeerSettings::history(const QString& address) const {
    const std::optional<charset::CodePage> codePage = m_values.peers.codePage(address);
    if (!codePage)
        return {};
    // The count is capped at the largest int before the cast, so it cannot turn negative.
    return {codePage, static_cast<int>(std::min<quint32>(m_values.peers.taught(address),
                                                         std::numeric_limits<int>::max()))};
}

void PeerSettings::learn(const QString& address, const charset::PeerHistory& after) {
    const charset::PeerHistory before = history(address);
    // With no code page on either side the counts do not matter, and nothing is written.
    if (before.codePage == after.codePage && (!after.codePage || before.texts == after.texts))
        return;
    if (!after.codePage || after.texts <= 0) {
        learn(address, std::nullopt);
        return;
    }
    // restore() sets the count outright, where the peers' own learn() could only add one: a fall
    // from 5 to 3 needs this. The count is above 0 here, so the cast keeps its value.
    m_values.peers.restore({address, *after.codePage, static_cast<quint32>(after.texts)});
    saveLater();
}

void PeerSettings::setDestination(const QList<QString>& addresses) {
    m_values.peers.setDestination(addresses);
}

bool PeerSettings::save() const {
    // Raised before anything can fail, so a missing path or a failed write leaves the change for a
    // later flush().
    m_unsaved = true;
    if (m_path.isEmpty())
        return false;
    try {
        if (m_makeFolder)
            regularFile::makeFolders(QFileInfo(m_path).path(), QFile::encodeName(m_path));
        regularFile::replace(m_path, peerFile::text(m_values), regularFile::InPlace::Never);
    } catch (const SettingsError&) {
        return false;
    }
    m_unsaved = false;
    return true;
}

bool PeerSettings::flush() {
    // The write below covers what the timer was waiting for.
    if (m_saveTimer)
        m_saveTimer->stop();
    return !m_unsaved || save();
}

// The first change after a write starts the wait; those that come during it ride along.
void PeerSettings::saveLater() {
    m_unsaved = true;
    if (!m_saveTimer) {
        m_saveTimer = std::make_unique<QTimer>();
        m_saveTimer->setSingleShot(true);
        m_saveTimer->setInterval(saveDelay);
        // A save() in between may have written everything: learned at 0 s, a user's choice at 2 s,
        // and the timeout at 5 s finds nothing to do.
        QObject::connect(m_saveTimer.get(), &QTimer::timeout, m_saveTimer.get(), [this] {
            if (m_unsaved)
                save();
        });
    }
    // A running wait is not restarted: changes at 0, 3 and 4 s are written at 5 s, while a restart
    // would put the write off for as long as texts keep coming.
    if (!m_saveTimer->isActive())
        m_saveTimer->start();
}

} // namespace settings

#pragma once

#include "PeerFile.h"
#include "PeerValues.h"
#include "charset/CodePage.h"
#include "charset/CodePageGuess.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

namespace settings {

// The choices beyond the seven lines of lemora.ini, and what was learned of the peers, in a
// file of their own beside it. A file that is missing, damaged or unreadable gives the
// defaults (automatic, everyone, nothing learned) line by line and never an error. A choice
// of the user's rewrites it at once; what is learned from peers waits up to saveDelay, so that
// however many texts come, it is written at most once in that time. The owner calls flush()
// at close. The file is rewritten whole, atomically, and only a regular file; a write that
// fails leaves the old file and the values of this run. One object writes one file: it moves,
// and is never copied.
class PeerSettings {
public:
    // The most peers remembered; see LearnedPeers for the one that gives way.
    static constexpr int peerLimit = LearnedPeers::limit;
    // The most of the file that is read; what is written always fits in it.
    static constexpr qsizetype readLimit = peerFile::readLimit;
    // How long what was learned may wait for the file.
    static constexpr int saveDelay = 5000;

    // `makeFolder`: whether the folder, with the ones above it, is made on the first write.
    explicit PeerSettings(QString path = {}, bool makeFolder = false);
    // The file beside the settings file at this path.
    static PeerSettings beside(const QString& settingsPath, bool makeFolder);
    PeerSettings(PeerSettings&& other) noexcept;
    PeerSettings& operator=(PeerSettings&& other) noexcept;
    PeerSettings(const PeerSettings&) = delete;
    PeerSettings& operator=(const PeerSettings&) = delete;
    ~PeerSettings();

    const QString& path() const { return m_path; }
    // Reads the file, replacing every value; no file at all gives the defaults.
    void load();

    // Hosts that differ only in ASCII letter case are one host; a host longer than
    // PeerValues::hostLimit, which no lookup could find, keeps no choice.
    SendCodePage sendCodePage(const QByteArray& host) const;
    void setSendCodePage(const QByteArray& host, SendCodePage codePage);

    AcceptFrom acceptFrom() const { return m_values.acceptFrom; }
    void setAcceptFrom(AcceptFrom acceptFrom);

    // The hosts typed into the host field, the latest first (at most PeerValues::recentLimit).
    const QList<QByteArray>& recentHosts() const { return m_values.recentHosts(); }
    void useHost(const QByteArray& host);

    bool notifies() const { return m_values.notify; }
    void setNotify(bool on);
    // Off by default: a received text goes to the clipboard without terminal controls.
    bool keepsControls() const { return m_values.keepControls; }
    void setKeepControls(bool on);

    // The Lemoras paired with (see PeerValues::pair()). A change is written at once.
    QByteArray pairedFingerprint(const QByteArray& host) const {
        return m_values.pairedFingerprint(host);
    }
    bool isPaired(QByteArrayView fingerprint) const { return m_values.isPaired(fingerprint); }
    const QList<Pairing>& pairings() const { return m_values.pairings(); }
    // False when the pairing is not kept (see PeerValues::pair()); one kept stays for this run
    // even where the file cannot be written.
    bool pair(const QByteArray& host, const QByteArray& fingerprint);
    void unpair(const QByteArray& host);

    // By dotted IPv4 address.
    std::optional<charset::CodePage> learnedCodePage(const QString& address) const;
    // One text from the address told its code page. Nothing forgets the address: it sends
    // UTF-8 again.
    void learn(const QString& address, std::optional<charset::CodePage> codePage);
    // The code page learned of the address with how many texts taught it: no texts where
    // nothing was learned (UTF-8 is not kept).
    charset::PeerHistory history(const QString& address) const;
    // What a text taught of the address (charset::lessonOf()): the code page and the count
    // it leaves, which a text that disagrees lowers. None forgets the address.
    void learn(const QString& address, const charset::PeerHistory& after);
    // The dotted addresses the user's texts go to: the last peers to be forgotten.
    void setDestination(const QList<QString>& addresses);

    // Writes now. False when the file could not be written.
    bool save() const;
    // Writes what has not been written yet, if anything. False when that could not be
    // written.
    bool flush();

private:
    void saveLater();

    QString m_path;
    bool m_makeFolder;
    PeerValues m_values;
    // What changed since the last write that worked.
    mutable bool m_unsaved = false;
    std::unique_ptr<QTimer> m_saveTimer;
};

} // namespace settings

#pragma once

#include "charset/CodePage.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <optional>

namespace settings {

// What the user chose to send a destination in.
enum class SendCodePage { Automatic, Utf8, Cp932, Windows1252 };

// Whose connections are taken.
enum class AcceptFrom { Everyone, DestinationOnly };

// The choices beyond the seven lines of lemora.ini, and what was learned of the peers, in a
// file of their own beside it. A file that is missing, damaged or unreadable gives the
// defaults (automatic, everyone, nothing learned) line by line and never an error; every
// change rewrites it whole, atomically, and only a regular file. A write that fails leaves
// the old file and the values of this run.
class PeerSettings {
public:
    // The most peers remembered; the one learned longest ago gives way.
    static constexpr int peerLimit = 1024;
    // The most of the file that is read.
    static constexpr qsizetype readLimit = 1024 * 1024;

    // `makeFolder`: whether the folder, with the ones above it, is made on the first write.
    explicit PeerSettings(QString path = {}, bool makeFolder = false);
    // The file beside the settings file at this path.
    static PeerSettings beside(const QString& settingsPath, bool makeFolder);

    const QString& path() const { return m_path; }
    // Reads the file, replacing every value; no file at all gives the defaults.
    void load();

    // Hosts that differ only in ASCII letter case are one host.
    SendCodePage sendCodePage(const QByteArray& host) const;
    void setSendCodePage(const QByteArray& host, SendCodePage codePage);

    AcceptFrom acceptFrom() const { return m_acceptFrom; }
    void setAcceptFrom(AcceptFrom acceptFrom);

    // By dotted IPv4 address.
    std::optional<charset::CodePage> learnedCodePage(const QString& address) const;
    // Nothing forgets the address: it sends UTF-8 again.
    void learn(const QString& address, std::optional<charset::CodePage> codePage);

    // False when the file could not be written.
    bool save() const;

private:
    QByteArray text() const;
    void parse(const QByteArray& text);

    QString m_path;
    bool m_makeFolder;
    AcceptFrom m_acceptFrom = AcceptFrom::Everyone;
    QMap<QByteArray, SendCodePage> m_sendCodePages;
    // In the order learned, the latest last.
    QList<std::pair<QString, charset::CodePage>> m_peers;
};

} // namespace settings

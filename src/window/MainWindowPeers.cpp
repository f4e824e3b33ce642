// Peers of other kinds: what is learned of Windows peers from their texts, the code page a
// text goes to the destination in, whose connections are taken, and the 詳細設定 dialog.

#include "HostEdit.h"
#include "MainWindow.h"
#include "PeerSettingsDialog.h"
#include "settings/PeerSettings.h"
#include "settings/SettingsFile.h"
#include "transfer/Listener.h"
#include "transfer/OutgoingConnection.h"
#include "transfer/PeerText.h"

#include <QCoreApplication>
#include <algorithm>

using platform::TextCodePage;
using settings::AcceptFrom;
using settings::LearnedCodePage;
using settings::SendCodePage;
using transfer::PeerAddress;

namespace {

// How much of a text tells its code page: a peer's texts are all in one.
constexpr qsizetype judgedBytes = 64 * 1024;

std::optional<TextCodePage> textCodePage(std::optional<LearnedCodePage> learned) {
    if (!learned)
        return std::nullopt;
    return *learned == LearnedCodePage::Cp932 ? TextCodePage::Cp932 : TextCodePage::Windows1252;
}

LearnedCodePage learnedCodePage(TextCodePage codePage) {
    return codePage == TextCodePage::Cp932 ? LearnedCodePage::Cp932 : LearnedCodePage::Windows1252;
}

transfer::CodePage wireCodePage(LearnedCodePage codePage) {
    return codePage == LearnedCodePage::Cp932 ? transfer::CodePage::Cp932
                                              : transfer::CodePage::Windows1252;
}

// The head of a long text, ended after a byte below 0x40, which no CP932 character holds as
// its second byte, so that no character is cut in two.
QByteArray judgedPart(const QByteArray& text) {
    if (text.size() <= judgedBytes)
        return text;
    for (qsizetype end = judgedBytes; end > 0; --end) {
        if (static_cast<unsigned char>(text[end - 1]) < 0x40)
            return text.left(end);
    }
    return text.left(judgedBytes);
}

bool isAscii(const QByteArray& text) {
    return std::all_of(text.cbegin(), text.cend(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

void MainWindow::loadPeerSettings() {
    const settings::SettingsFile file =
        settings::SettingsFile::locate(QCoreApplication::applicationFilePath());
    *m_peerSettings = settings::PeerSettings::beside(
        file.path(), file.folder() == settings::SettingsFile::Folder::MadeOnWrite);
    m_peerSettings->load();
}

std::optional<TextCodePage> MainWindow::learnFrom(const QByteArray& text, PeerAddress from) {
    const QString address = from.toString();
    const std::optional<TextCodePage> known =
        textCodePage(m_peerSettings->learnedCodePage(address));
    // ASCII reads alike in every code page: it tells nothing.
    const QByteArray judged = judgedPart(text);
    if (isAscii(judged))
        return known;
    // Another copy of this program (at an address a Windows peer may have had before).
    if (judged.isValidUtf8() && text.isValidUtf8()) {
        m_peerSettings->learn(address, std::nullopt);
        return std::nullopt;
    }
    const TextCodePage codePage = platform::likelyCodePage(judged, known);
    m_peerSettings->learn(address, learnedCodePage(codePage));
    return codePage;
}

bool MainWindow::acceptsPeer(PeerAddress from) const {
    return m_peerSettings->acceptFrom() == AcceptFrom::Everyone ||
           m_connection->addresses().contains(from);
}

transfer::CodePage MainWindow::sendCodePage(const QList<PeerAddress>& destination) const {
    switch (m_peerSettings->sendCodePage(m_connection->host())) {
    case SendCodePage::Utf8:
        return transfer::CodePage::Utf8;
    case SendCodePage::Cp932:
        return transfer::CodePage::Cp932;
    case SendCodePage::Windows1252:
        return transfer::CodePage::Windows1252;
    case SendCodePage::Automatic:
        break;
    }
    for (const PeerAddress address : destination) {
        if (const auto learned = m_peerSettings->learnedCodePage(address.toString()))
            return wireCodePage(*learned);
    }
    return transfer::CodePage::Utf8;
}

void MainWindow::openPeerSettings() {
    if (m_peerSettingsDialog == nullptr) {
        m_peerSettingsDialog = new PeerSettingsDialog(this);
        connect(m_peerSettingsDialog, &PeerSettingsDialog::chosen, this,
                [this](const PeerSettingsDialog::Choices& choices) {
                    m_peerSettings->setSendCodePage(m_hostEdit->bytes(), choices.sendCodePage);
                    m_peerSettings->setAcceptFrom(choices.acceptFrom);
                    m_listener->releaseRefused();
                });
    }
    m_peerSettingsDialog->present(
        m_hostEdit->bytes(),
        {m_peerSettings->sendCodePage(m_hostEdit->bytes()), m_peerSettings->acceptFrom()});
}

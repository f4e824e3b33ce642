// Peers of other kinds: what is learned of Windows peers from their texts, the code page a
// text goes to the destination in, whose connections are taken, and the 詳細設定 dialog.

#include "HostEdit.h"
#include "MainWindow.h"
#include "PeerSettingsDialog.h"
#include "charset/Lesson.h"
#include "settings/PeerSettings.h"
#include "settings/SettingsFile.h"
#include "transfer/Listener.h"
#include "transfer/OutgoingConnection.h"

#include <QCoreApplication>

using charset::CodePage;
using settings::AcceptFrom;
using settings::SendCodePage;
using transfer::PeerAddress;

void MainWindow::loadPeerSettings() {
    const settings::SettingsFile file =
        settings::SettingsFile::locate(QCoreApplication::applicationFilePath());
    *m_peerSettings = settings::PeerSettings::beside(
        file.path(), file.folder() == settings::SettingsFile::Folder::MadeOnWrite);
    m_peerSettings->load();
}

std::optional<CodePage> MainWindow::learnFrom(const QByteArray& text, PeerAddress from) {
    const QString address = from.toString();
    const std::optional<CodePage> known = m_peerSettings->learnedCodePage(address);
    const charset::Lesson lesson = charset::lessonOf(text, known);
    if (!lesson.tells)
        return known;
    m_peerSettings->learn(address, lesson.codePage);
    return lesson.codePage;
}

bool MainWindow::acceptsPeer(PeerAddress from) const {
    return m_peerSettings->acceptFrom() == AcceptFrom::Everyone ||
           m_connection->addresses().contains(from);
}

std::optional<CodePage> MainWindow::sendCodePage(const QList<PeerAddress>& destination) const {
    switch (m_peerSettings->sendCodePage(m_connection->host())) {
    case SendCodePage::Utf8:
        return std::nullopt;
    case SendCodePage::Cp932:
        return CodePage::Cp932;
    case SendCodePage::Windows1252:
        return CodePage::Windows1252;
    case SendCodePage::Automatic:
        break;
    }
    for (const PeerAddress address : destination) {
        if (const auto learned = m_peerSettings->learnedCodePage(address.toString()))
            return learned;
    }
    return std::nullopt;
}

void MainWindow::noteDestination(const QList<PeerAddress>& destination) {
    QList<QString> addresses;
    addresses.reserve(destination.size());
    for (const PeerAddress address : destination)
        addresses.append(address.toString());
    m_peerSettings->setDestination(addresses);
}

void MainWindow::openPeerSettings() {
    if (m_peerSettingsDialog == nullptr) {
        m_peerSettingsDialog = new PeerSettingsDialog(this);
        connect(m_peerSettingsDialog, &PeerSettingsDialog::chosen, this,
                [this](const QByteArray& host, const PeerSettingsDialog::Choices& choices) {
                    m_peerSettings->setSendCodePage(host, choices.sendCodePage);
                    m_peerSettings->setAcceptFrom(choices.acceptFrom);
                    m_listener->releaseRefused();
                });
    }
    m_peerSettingsDialog->present(
        m_hostEdit->bytes(),
        {m_peerSettings->sendCodePage(m_hostEdit->bytes()), m_peerSettings->acceptFrom()});
}

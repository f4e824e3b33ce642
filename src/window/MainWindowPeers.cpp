// 詳細設定: the dialog shows the core's choices for the host in the field and hands the
// user's back to it.

#include "HostEdit.h"
#include "MainWindow.h"
#include "PeerSettingsDialog.h"

void MainWindow::openPeerSettings() {
    if (m_peerSettingsDialog == nullptr) {
        m_peerSettingsDialog = new PeerSettingsDialog(this);
        connect(m_peerSettingsDialog, &PeerSettingsDialog::chosen, m_program,
                &core::Program::choosePeers);
    }
    const QByteArray host = m_hostEdit->bytes();
    m_peerSettingsDialog->present(host, m_program->peerChoices(host));
}

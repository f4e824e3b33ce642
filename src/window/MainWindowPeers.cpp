// 詳細設定: the dialog shows the core's choices for the host in the field and hands the
// user's back to it; the pairing dialog shows a pairing under way and hands the user's
// answers to the core.

#include "HostEdit.h"
#include "MainWindow.h"
#include "PairingDialog.h"
#include "PeerSettingsDialog.h"
#include "platform/ErrorBox.h"

// Both dialogs are made on first use as children of the window, with their signals connected in
// that same step, so a later request shows the same dialog without connecting it twice. The user's
// choices and pairing answers go straight to the core, while requests to pair or unpair run under
// the error box's guard. The core's signals come back through connectPairing() and refresh
// whatever dialog exists by then.
void MainWindow::openPeerSettings() {
    if (m_peerSettingsDialog == nullptr) {
        m_peerSettingsDialog = new PeerSettingsDialog(this);
        connect(m_peerSettingsDialog, &PeerSettingsDialog::chosen, m_program,
                &core::Program::choosePeers);
        connect(m_peerSettingsDialog, &PeerSettingsDialog::pairRequested, this,
                [this] { m_errorBox->guard([this] { pairWithDestination(); }); });
        connect(m_peerSettingsDialog, &PeerSettingsDialog::unpairRequested, this,
                [this](const QByteArray& host) {
                    m_errorBox->guard([&] { m_program->unpair(host); });
                });
    }
    const QByteArray host = m_hostEdit->bytes();
    m_peerSettingsDialog->present(host, m_program->peerChoices(host));
    showPairings();
}

// Does nothing until the settings dialog exists; openPeerSettings() calls it after making the
// dialog, so the lists are filled then.
void MainWindow::showPairings() {
    if (m_peerSettingsDialog != nullptr)
        m_peerSettingsDialog->showPairings(m_program->pairedHosts(),
                                           m_program->isDestinationPaired());
}

PairingDialog& MainWindow::pairingDialog() {
    if (m_pairingDialog == nullptr) {
        m_pairingDialog = new PairingDialog(this);
        core::Pairing& pairing = m_program->pairing();
        connect(m_pairingDialog, &PairingDialog::confirmed, &pairing, &core::Pairing::confirm);
        connect(m_pairingDialog, &PairingDialog::refused, &pairing, &core::Pairing::refuse);
    }
    return *m_pairingDialog;
}

void MainWindow::pairWithDestination() {
    if (m_program->pairing().isBusy())
        return;
    // The dialog is reset before the core starts: begin() clears the code and state, and would
    // wipe out a signal that had already arrived.
    pairingDialog().begin();
    m_program->pairWithDestination();
}

void MainWindow::connectPairing() {
    core::Pairing& pairing = m_program->pairing();
    // A peer may ask before the user ever opened the dialog, so this one makes it when needed;
    // finished makes none.
    connect(&pairing, &core::Pairing::codeReady, this,
            [this](const QByteArray& code, const QString& peer, bool asking) {
                pairingDialog().showCode(code, peer, asking);
            });
    connect(&pairing, &core::Pairing::finished, this, [this](core::Pairing::Result result) {
        if (m_pairingDialog != nullptr)
            m_pairingDialog->showResult(result);
    });
    connect(m_program, &core::Program::pairingsChanged, this, [this] {
        showPairings();
        showRecentDestinations();
    });
}

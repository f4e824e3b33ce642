// Receiving: every text a peer sends becomes the last received text, and with the option on
// goes into the clipboard at once; the peers' failures are silent. A text that a peer goes on
// with a moment later replaces the part received before, wherever that went.

#include "MainWindow.h"
#include "WindowError.h"
#include "transfer/Listener.h"
#include "tray/TrayIcon.h"

#include <QCheckBox>

void MainWindow::textReceived(const QByteArray& text, transfer::PeerAddress from) {
    // A peer connected before the user chose to take the destination's texts alone.
    if (!acceptsPeer(from))
        return;
    m_lastReceivedCodePage = learnFrom(text, from);
    m_lastReceivedText = text;
    m_trayIcon->setStatus(tray::TrayIcon::Status::Received);
    if (!m_lastReceivedText.isEmpty() && m_receiveIntoClipboardBox->isChecked())
        putLastReceivedIntoClipboard();
}

// The status stays as it is: one received status for one text. The clipboard gets the whole
// where it got the part, by the option or by a press on the tray icon meanwhile.
void MainWindow::textExtended(const QByteArray& text, transfer::PeerAddress from) {
    if (!acceptsPeer(from))
        return;
    m_lastReceivedCodePage = learnFrom(text, from);
    m_lastReceivedText = text;
    if (m_receiveIntoClipboardBox->isChecked() ||
        m_trayIcon->status() == tray::TrayIcon::Status::Taken)
        putLastReceivedIntoClipboard();
}

void MainWindow::openListener() {
    if (const auto error = m_listener->listen())
        throw WindowError(error->message());
}

// Sending: the shortcut and the tray menu's 送信 send the clipboard's text; leaving the host
// field re-targets the outgoing connection; that connection's failures are silent.

#include "HostEdit.h"
#include "MainWindow.h"
#include "WindowError.h"
#include "platform/Clipboard.h"
#include "platform/GlobalShortcut.h"
#include "transfer/OutgoingConnection.h"
#include "transfer/Trim.h"
#include "tray/TrayIcon.h"

#include <QCheckBox>

using tray::TrayIcon;

void MainWindow::sendClipboard() {
    // The connection is opened before the clipboard is looked at, so a press with nothing to
    // send still prepares the next one.
    if (!m_connection->isConnected())
        openConnection();
    if (!m_clipboard->hasText()) {
        m_trayIcon->setStatus(TrayIcon::Status::Ready);
        return;
    }
    QByteArray text = m_clipboard->text();
    if (m_trimBox->isChecked())
        text = transfer::trimmed(text);
    m_connection->send(text);
    m_trayIcon->setStatus(TrayIcon::Status::Sent);
}

void MainWindow::shortcutActivated() {
    if (m_sendShortcutBox->isChecked())
        sendClipboard();
}

void MainWindow::hostLeft() {
    // The host cannot change while connected, so the connection is closed first.
    if (m_connection->isConnected())
        m_connection->close();
    m_connection->setHost(m_hostEdit->bytes());
    openConnection();
}

void MainWindow::connectionFailed(const transfer::SocketError&) {
    m_connection->close();
}

void MainWindow::openConnection() {
    if (const auto error = m_connection->open())
        throw WindowError(error->message());
}

void MainWindow::registerShortcut() {
    // Where the combination cannot be had, the program goes on without it, silently.
    m_shortcut->registerShortcut();
}

void MainWindow::unregisterShortcut() {
    m_shortcut->unregisterShortcut();
}

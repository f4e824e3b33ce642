// Sending: the shortcut and the tray menu's 送信 send the clipboard's text; leaving the host
// field re-targets the outgoing connection; that connection's failures are silent. The
// shortcut is held only while 送信時 is checked, so that Ctrl+Shift+C stays the terminals'
// copy key for a user who does not send with it.

#include "HostEdit.h"
#include "MainWindow.h"
#include "WindowError.h"
#include "platform/Clipboard.h"
#include "platform/GlobalShortcut.h"
#include "transfer/OutgoingConnection.h"
#include "transfer/Trim.h"
#include "tray/TrayIcon.h"

#include <QCheckBox>
#include <QScopeGuard>

using tray::TrayIcon;

void MainWindow::sendClipboard() {
    // Once the close sequence has succeeded, the program only hands its clipboard over before
    // it ends: nothing is sent any more.
    if (m_shutDownDone)
        return;
    // The connection is opened before the clipboard is looked at, so a press with nothing to
    // send still prepares the next one.
    if (!m_connection->isConnected()) {
        // A text kept by the attempt this opening supersedes gives way to the one read now,
        // whose answer sets the icon: it stays green meanwhile.
        m_keptTextReplaced = true;
        const auto done = qScopeGuard([this] { m_keptTextReplaced = false; });
        openConnection();
    }
    // The answer comes as clipboardTextRead() or clipboardOffersNoText(). A press while the
    // owner has not answered the one before asks nothing: queued behind it, it would only wait
    // as long.
    m_clipboard->requestText();
}

void MainWindow::clipboardTextRead(const QByteArray& text) {
    const QByteArray sent = m_trimBox->isChecked() ? transfer::trimmed(text) : text;
    // A connection that failed while the clipboard was read takes nothing: no green for that.
    const bool taken = m_connection->send(sent) > 0 || sent.isEmpty();
    m_trayIcon->setStatus(taken ? TrayIcon::Status::Sent : TrayIcon::Status::Ready);
}

void MainWindow::clipboardOffersNoText() {
    m_trayIcon->setStatus(TrayIcon::Status::Ready);
}

void MainWindow::shortcutActivated() {
    if (m_sendShortcutBox->isChecked())
        sendClipboard();
}

void MainWindow::sendShortcutToggled(bool checked) {
    if (!m_shortcutFollowsOption)
        return;
    // Where the combination cannot be had, the program goes on without it, silently.
    if (checked)
        m_shortcut->registerShortcut();
    else
        m_shortcut->unregisterShortcut();
}

void MainWindow::hostLeft() {
    if (m_shutDownDone)
        return;
    // The host cannot change while connected, so the connection is closed first.
    if (m_connection->isConnected())
        m_connection->close();
    m_connection->setHost(m_hostEdit->bytes());
    openConnection();
}

// A text that never left must not show as sent; one received since shows as it is.
void MainWindow::keptTextDropped() {
    if (!m_keptTextReplaced && m_trayIcon->status() == TrayIcon::Status::Sent)
        m_trayIcon->setStatus(TrayIcon::Status::Ready);
}

void MainWindow::openConnection() {
    if (const auto error = m_connection->open())
        throw WindowError(error->message());
}

// The start-up step; settings read before it have set the option without taking the key.
void MainWindow::registerShortcut() {
    m_shortcutFollowsOption = true;
    sendShortcutToggled(m_sendShortcutBox->isChecked());
}

// The shutdown step. Until a failed close takes the key again (reopen()), the key stays
// released whatever the option says.
void MainWindow::unregisterShortcut() {
    m_shortcutFollowsOption = false;
    m_shortcut->unregisterShortcut();
}

// The tray: hiding the window to it and restoring it, the first showing, the status the core
// reports, the tray menu, and a desktop without a tray.

#include "MainWindow.h"
#include "platform/DesktopNotifications.h"
#include "tray/TrayIcon.h"

#include <QCheckBox>
#include <QCursor>
#include <QTimer>
#include <QWindow>

using tray::TrayIcon;

void MainWindow::showStatus(core::Status status) {
    switch (status) {
    case core::Status::Ready:
        m_trayIcon->setStatus(TrayIcon::Status::Ready);
        return;
    case core::Status::Sent:
        m_trayIcon->setStatus(TrayIcon::Status::Sent);
        return;
    case core::Status::Received:
        m_trayIcon->setStatus(TrayIcon::Status::Received);
        return;
    case core::Status::Taken:
        m_trayIcon->setStatus(TrayIcon::Status::Taken);
        return;
    }
}

// The icon turns green all the same: the tip tells, until the next text, what the peer's code
// page could not hold, and so does a notice where the user asked for notices.
void MainWindow::showReplaced(qsizetype replaced) {
    m_replacedTold = replaced > 0
                         ? QStringLiteral("%1 文字を ? に置き換えて送信しました").arg(replaced)
                         : QString();
    showTip();
    if (!m_replacedTold.isEmpty() && m_program->notifies())
        notifications().show(m_replacedTold, QString(), false);
}

// The tip tells how texts go to the destination: whether a listener on the network could read
// them.
void MainWindow::showTip() {
    QString way;
    switch (m_program->destinationWay()) {
    case core::DestinationWay::Raw:
        way = QStringLiteral("宛先へは暗号化せずに送信");
        break;
    case core::DestinationWay::Link:
        way = QStringLiteral("宛先へは暗号化リンクで送信");
        break;
    case core::DestinationWay::Paired:
        way = QStringLiteral("宛先へはペアリングしたリンクで送信");
        break;
    }
    m_trayIcon->setDetail(m_replacedTold.isEmpty() ? way
                                                   : way + QLatin1Char('\n') + m_replacedTold);
}

void MainWindow::hideToTray() {
    if (m_inTray)
        return;
    // With no tray the icon would show nowhere and the hidden window could not be reached
    // again; minimised, it stays in the taskbar and comes back as any window does.
    if (!m_trayIcon->isTrayAvailable()) {
        offerMinimise(true);
        showMinimized();
        return;
    }
    m_trayIcon->show();
    m_inTray = true;
    hide();
}

void MainWindow::removeTrayIcon() {
    if (!m_inTray)
        return;
    m_trayIcon->hide();
    m_inTray = false;
}

void MainWindow::restoreFromTray() {
    removeTrayIcon();
    // A window minimised once (no tray at the time) keeps the iconic start hint Qt gave it
    // then, also after the window manager restored it: mapped with it, the window would come
    // back minimised. Qt writes the hint afresh only when the state changes, so the hidden
    // window passes through minimised on its way to normal.
    if (!isVisible())
        setWindowState(windowState() | Qt::WindowMinimized);
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::firstShown() {
    if (!m_firstShowDone) {
        if (m_startInTrayBox->isChecked())
            hideToTray();
        m_program->setStatus(core::Status::Ready);
    }
    m_firstShowDone = true;
    // Behind the first paint, which the window's showing has just asked for.
    if (std::exchange(m_linkDue, false))
        QTimer::singleShot(0, this, [this] { m_program->openLink(); });
}

void MainWindow::trayRightPressed() {
    m_program->trayRightPressed();
    // The menu's loop goes on handling the connections, received texts and the shortcut.
    m_trayIcon->popUpMenu(QCursor::pos());
}

void MainWindow::trayAvailabilityChanged(bool available) {
    offerMinimise(!available);
    if (available || !m_inTray)
        return;
    // The icon went with the tray: the window comes back where the user can reach it.
    removeTrayIcon();
    showMinimized();
}

// A window manager may refuse to minimise a window that offers no minimise (mutter does), so
// the window offers it exactly while there is no tray to hide it in.
void MainWindow::offerMinimise(bool offer) {
    if (windowFlags().testFlag(Qt::WindowMinimizeButtonHint) == offer)
        return;
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowMinimizeButtonHint, offer);
    QWindow* handle = windowHandle();
    if (handle == nullptr) {
        setWindowFlags(flags);
        return;
    }
    // Changed on the window in place: setWindowFlags() would recreate it, which hides it.
    overrideWindowFlags(flags);
    handle->setFlags(flags);
}

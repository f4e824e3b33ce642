// The tray: hiding the window to it and restoring it, the first paint, and the presses on the
// icon with the tray menu.

#include "MainWindow.h"
#include "transfer/OutgoingConnection.h"
#include "tray/TrayIcon.h"

#include <QCheckBox>
#include <QCursor>
#include <QDebug>
#include <QElapsedTimer>
#include <QEvent>
#include <QMenu>
#include <execinfo.h>
#include <unistd.h>
namespace {
struct DiagFilter : QObject {
    bool eventFilter(QObject*, QEvent* e) override {
        qDebug() << "DIAG menu event" << e->type();
        if (e->type() == QEvent::Hide) {
            void* b[64];
            int n = backtrace(b, 64);
            backtrace_symbols_fd(b, n, 2);
        }
        return false;
    }
};
} // namespace

using tray::TrayIcon;

void MainWindow::hideToTray() {
    if (m_inTray)
        return;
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
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::firstPaint() {
    if (!m_firstPaintDone) {
        if (m_startInTrayBox->isChecked())
            hideToTray();
        m_trayIcon->setStatus(TrayIcon::Status::Ready);
    }
    m_firstPaintDone = true;
}

void MainWindow::trayLeftPressed() {
    if (m_lastReceivedText.isEmpty()) {
        m_trayIcon->setStatus(TrayIcon::Status::Ready);
        return;
    }
    m_trayIcon->setStatus(TrayIcon::Status::Taken);
    putIntoClipboard(m_lastReceivedText);
}

void MainWindow::trayRightPressed() {
    m_trayIcon->setStatus(TrayIcon::Status::Ready);
    if (!m_connection->isConnected())
        openConnection();
    // The menu's loop goes on handling the connections, received texts and the shortcut.
    static DiagFilter f;
    if (!m_trayMenu->property("diag").toBool()) {
        m_trayMenu->installEventFilter(&f);
        m_trayMenu->setProperty("diag", true);
    }
    QElapsedTimer t;
    t.start();
    qDebug() << "DIAG exec at" << QCursor::pos();
    m_trayIcon->popUpMenu(QCursor::pos());
    qDebug() << "DIAG exec returned after" << t.elapsed();
}

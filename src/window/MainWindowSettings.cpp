// The settings file: read at start-up into the window, written from it at close.

#include "HostEdit.h"
#include "MainWindow.h"
#include "ReachablePosition.h"
#include "settings/SettingsFile.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QScreen>

using settings::SettingsFile;

namespace {

SettingsFile settingsFile() {
    return SettingsFile::locate(QCoreApplication::applicationFilePath());
}

} // namespace

// The values are applied as each is read, so a bad line leaves the ones before it applied;
// the window is moved before it is first shown, to where it can be reached.
void MainWindow::loadSettings() {
    const SettingsFile file = settingsFile();
    if (!file.exists())
        return;
    const auto place = qScopeGuard([this] { placeWhereReachable(); });
    file.read({
        .setLeft = [this](int left) { move(left, y()); },
        .setTop = [this](int top) { move(x(), top); },
        .setHost = [this](const QByteArray& host) { m_hostEdit->setBytes(host); },
        .setReceive = [this](bool on) { m_receiveIntoClipboardBox->setChecked(on); },
        .setSend = [this](bool on) { m_sendShortcutBox->setChecked(on); },
        .setToTray = [this](bool on) { m_startInTrayBox->setChecked(on); },
        .setTrim = [this](bool on) { m_trimBox->setChecked(on); },
    });
}

// A window stored off every screen is shown where it can be reached, but the file keeps the
// stored place until the user moves the window: the screen may come back.
void MainWindow::placeWhereReachable() {
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    const QPoint stored = pos();
    const QPoint reachable = reachablePosition(QRect(stored, size()), screens);
    if (reachable == stored)
        return;
    move(reachable);
    m_storedPlace = {stored, reachable};
}

// The host is saved as the field holds it, also when it never reached the connection.
void MainWindow::saveSettings() {
    const QPoint place =
        m_storedPlace && pos() == m_storedPlace->shown ? m_storedPlace->stored : pos();
    settingsFile().write({
        .left = place.x(),
        .top = place.y(),
        .host = m_hostEdit->bytes(),
        .receive = m_receiveIntoClipboardBox->isChecked(),
        .send = m_sendShortcutBox->isChecked(),
        .toTray = m_startInTrayBox->isChecked(),
        .trim = m_trimBox->isChecked(),
    });
}

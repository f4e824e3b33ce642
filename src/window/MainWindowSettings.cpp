// The settings file: read at start-up into the window, written from it at close.

#include "HostEdit.h"
#include "MainWindow.h"
#include "settings/SettingsFile.h"

#include <QCheckBox>
#include <QCoreApplication>

using settings::SettingsFile;

namespace {

SettingsFile settingsFile() {
    return SettingsFile::locate(QCoreApplication::applicationFilePath());
}

} // namespace

// The values are applied as each is read, so a bad line leaves the ones before it applied;
// the window is moved before it is first shown.
void MainWindow::loadSettings() {
    const SettingsFile file = settingsFile();
    if (!file.exists())
        return;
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

// The host is saved as the field holds it, also when it never reached the connection.
void MainWindow::saveSettings() {
    settingsFile().write({
        .left = x(),
        .top = y(),
        .host = m_hostEdit->bytes(),
        .receive = m_receiveIntoClipboardBox->isChecked(),
        .send = m_sendShortcutBox->isChecked(),
        .toTray = m_startInTrayBox->isChecked(),
        .trim = m_trimBox->isChecked(),
    });
}

#include "Unit1.h"

#include "settings/SettingsFile.h"

#include <QCheckBox>
#include <QCoreApplication>

using settings::SettingsFile;

namespace {

SettingsFile settingsFile() {
    return SettingsFile::BesideExecutable(QCoreApplication::applicationFilePath());
}

} // namespace

// Start-up: the values are applied as each is read, and the window is moved before it is
// first shown. A bad line raises with the values before it applied.
void TForm1::LoadSettings() {
    const SettingsFile file = settingsFile();
    if (!file.Exists())
        return;
    file.Read({
        .setLeft = [](int left) { Form1->SetLeft(left); },
        .setTop = [](int top) { Form1->SetTop(top); },
        .setHost = [this](const QByteArray& host) { host1->SetText(host); },
        .setReceive = [this](bool on) { chkRECEIVE->setChecked(on); },
        .setSend = [this](bool on) { chkSEND->setChecked(on); },
        .setToTray = [this](bool on) { chkTORAY->setChecked(on); },
        .setTrim = [this](bool on) { chkTRIM->setChecked(on); },
    });
}

// Shutdown: the host is saved as the field holds it, also when it never reached the
// connection.
void TForm1::SaveSettings() {
    settingsFile().Write({
        .left = Form1->Left(),
        .top = Form1->Top(),
        .host = host1->Text(),
        .receive = chkRECEIVE->isChecked(),
        .send = chkSEND->isChecked(),
        .toTray = chkTORAY->isChecked(),
        .trim = chkTRIM->isChecked(),
    });
}

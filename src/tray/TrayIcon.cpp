// The window's handlers for hiding to the tray, the status pictures and the first paint.

#include "Unit1.h"

#include <QCheckBox>
#include <cstring>

using namespace tray;

namespace {

// All 64 bytes of the record's tip: the name, then zero bytes to the end.
constexpr char TrayTip[64] = "Lemora";

} // namespace

void TForm1::SetStatusIcon(const char* name) {
    const HICON icon = LoadIcon(nullptr, name);
    if (icon == nullptr)
        return;
    FTrayIconData.hIcon = icon;
    // Made whether or not the icon exists: while the window is shown it fails, and the stored
    // picture appears at the next hiding.
    Shell_NotifyIcon(NIM_MODIFY, &FTrayIconData);
}

void TForm1::HideToTray() {
    if (FInTray)
        return;
    FTrayIconData.cbSize = NOTIFYICONDATA_V1_SIZE;
    FTrayIconData.hWnd = Handle();
    FTrayIconData.uID = TRAY_ICON_ID;
    FTrayIconData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    FTrayIconData.uCallbackMessage = WM_TRAYNOTIFY;
    std::memcpy(FTrayIconData.szTip, TrayTip, sizeof FTrayIconData.szTip);
    // Where the tray draws the icon's menu itself it has to have it before the icon shows.
    SetNotifyIconMenu(FTrayIconData.hWnd, TRAY_ICON_ID, PopupMenu1);
    Shell_NotifyIcon(NIM_ADD, &FTrayIconData);
    FInTray = true;
    hide();
}

void TForm1::RemoveTrayIcon() {
    if (!FInTray)
        return;
    FTrayIconData.cbSize = NOTIFYICONDATA_V1_SIZE;
    FTrayIconData.hWnd = Handle();
    FTrayIconData.uID = TRAY_ICON_ID;
    Shell_NotifyIcon(NIM_DELETE, &FTrayIconData);
    FInTray = false;
}

void TForm1::RestoreFromTray() {
    RemoveTrayIcon();
    showNormal();
    raise();
    activateWindow();
}

void TForm1::btnGOClick(QObject*) {
    HideToTray();
}

void TForm1::FormPaint(QObject*) {
    if (!FirstPaintDone) {
        if (chkTORAY->isChecked())
            HideToTray();
        SetStatusIcon("RUN");
    }
    FirstPaintDone = true;
}

// Shutdown step: the record as it stands, whatever FInTray says; when there is no icon (never
// hidden, or restored since) the request fails without effect.
void TForm1::DeleteTrayIconAtShutdown() {
    Shell_NotifyIcon(NIM_DELETE, &FTrayIconData);
}

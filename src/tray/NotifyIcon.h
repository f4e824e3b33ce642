#pragma once

#include "platform/Form.h"

#include <QtGlobal>
#include <memory>

class QIcon;
class QMenu;
class QPoint;

namespace tray {

using platform::HWND;
using platform::UINT;
using DWORD = quint32;
using HICON = const QIcon*;
using HINSTANCE = void*;

constexpr DWORD NIM_ADD = 0;
constexpr DWORD NIM_MODIFY = 1;
constexpr DWORD NIM_DELETE = 2;
constexpr UINT NIF_MESSAGE = 1;
constexpr UINT NIF_ICON = 2;
constexpr UINT NIF_TIP = 4;
// The size of the record's first, ANSI form, which is what cbSize says it is.
constexpr DWORD NOTIFYICONDATA_V1_SIZE = 88;

// The tray icon's record; the tray knows an icon by (hWnd, uID).
struct NOTIFYICONDATA {
    DWORD cbSize = 0;
    HWND hWnd = nullptr;
    UINT uID = 0;
    UINT uFlags = 0;
    UINT uCallbackMessage = 0;
    HICON hIcon = nullptr;
    char szTip[64] = {};
};

// Add, modify or delete the icon named by the record. Add never makes a second icon;
// modify and delete fail without effect when there is no such icon. While an icon exists,
// presses on it reach hWnd as uCallbackMessage with the mouse message in LParam.
bool Shell_NotifyIcon(DWORD message, const NOTIFYICONDATA* data);

// The named icon of the program's own resources ("RUN", "GO", "FROM", "FROM2", "AA",
// "MAINICON"), shared and never released; nullptr when there is none.
HICON LoadIcon(HINSTANCE instance, const char* name);

// The menu of the icon (hWnd, uID). Where the desktop's tray draws an icon's menu itself, it
// is handed to the tray, and its opening there reaches hWnd as a right press.
void SetNotifyIconMenu(HWND hWnd, UINT uID, QMenu* menu);

// Shows the menu with its top-left corner at the point and returns once it has closed; returns
// at once when the desktop's tray draws this menu itself.
void TrackPopupMenu(QMenu* menu, const QPoint& at);

class TrayHost;
// Puts another tray in place of the desktop's for the rest of the run (tests use a recording
// one); icons asked for before are dropped.
void UseTrayHost(std::unique_ptr<TrayHost> host);

} // namespace tray

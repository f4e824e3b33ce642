#pragma once

#include "platform/Form.h"

#include <QtGlobal>

class QIcon;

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
// modify and delete fail without effect when there is no such icon.
bool Shell_NotifyIcon(DWORD message, const NOTIFYICONDATA* data);

// The named icon of the program's own resources ("RUN", "GO", "FROM", "FROM2", "AA",
// "MAINICON"), shared and never released; nullptr when there is none.
HICON LoadIcon(HINSTANCE instance, const char* name);

} // namespace tray

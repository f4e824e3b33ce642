#pragma once

#include "Form.h"

namespace platform {

constexpr UINT MOD_ALT = 1;
constexpr UINT MOD_CONTROL = 2;
constexpr UINT MOD_SHIFT = 4;
constexpr UINT MOD_WIN = 8;

// A system-wide hot key: while registered, pressing the combination anywhere posts WM_HOTKEY
// (WParam = id) to the window, and the key press reaches no other program. `vk` is a
// virtual key code: 0x30-0x39 digits, 0x41-0x5A letters. Registration fails when another
// client holds the combination, or when the window system offers no global keys.
bool RegisterHotKey(HWND window, int id, UINT modifiers, UINT vk);
bool UnregisterHotKey(HWND window, int id);

} // namespace platform

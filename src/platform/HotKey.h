#pragma once

#include "Form.h"

namespace platform {

constexpr UINT MOD_ALT = 1;
constexpr UINT MOD_CONTROL = 2;
constexpr UINT MOD_SHIFT = 4;
constexpr UINT MOD_WIN = 8;

// A system-wide hot key: while registered, pressing the combination anywhere, whatever lock
// is on, posts WM_HOTKEY (WParam = id, LParam = vk << 16 | modifiers) to the window, once for
// every press and every repeat of a held key, and the key press reaches no other program.
// `vk` is a virtual key code: 0x30-0x39 digits, 0x41-0x5A letters. Registration fails when
// the combination is taken (by another client, or by another id here), or when the window
// system offers no global keys (any platform but X11).
bool RegisterHotKey(HWND window, int id, UINT modifiers, UINT vk);
bool UnregisterHotKey(HWND window, int id);

} // namespace platform

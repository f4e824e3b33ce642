#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdint>
#include <vector>

namespace platform {

// The server's keyboard mapping as the global shortcut needs it: which keys produce a symbol
// and which modifier bit a lock key sets. Reloaded after the mapping changes.
class X11Keyboard {
public:
    explicit X11Keyboard(xcb_connection_t* connection);
    ~X11Keyboard();
    X11Keyboard(const X11Keyboard&) = delete;
    X11Keyboard& operator=(const X11Keyboard&) = delete;

    // Every key that produces the symbol, in any shift level.
    std::vector<xcb_keycode_t> keycodes(xcb_keysym_t symbol) const;
    // The modifier bit that the symbol's key is mapped to; 0 when it is on none.
    uint16_t modifierMask(xcb_keysym_t symbol) const;

    void reload();

private:
    xcb_connection_t* m_connection;
    xcb_key_symbols_t* m_symbols;
};

} // namespace platform

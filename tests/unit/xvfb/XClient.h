#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

// Another program on the test's display, with a connection of its own: it can hold key grabs,
// own a focused window, read the keyboard state and change the keyboard mapping.
class XClient {
public:
    XClient();
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    xcb_connection_t* connection() const { return m_connection; }
    xcb_window_t root() const { return m_root; }

    xcb_keycode_t keycodeOf(xcb_keysym_t symbol) const;
    // The modifier and lock state of the keyboard now.
    uint16_t keyboardState() const;

    bool grabKey(xcb_keycode_t key, uint16_t modifiers);
    void ungrabKey(xcb_keycode_t key, uint16_t modifiers);
    void ungrabEveryKey();

    // A mapped window of this client that holds the input focus and hears key presses.
    void takeFocus();

    // The keycodes of the key presses that reached this client since the last call.
    std::vector<xcb_keycode_t> takeKeyPresses();

    // The symbols of one key (one per column), and replacing them.
    std::vector<xcb_keysym_t> symbols(xcb_keycode_t key) const;
    void setSymbols(xcb_keycode_t key, std::vector<xcb_keysym_t> syms);
    // A key that produces nothing in the current mapping.
    xcb_keycode_t unusedKey() const;

private:
    std::vector<std::vector<xcb_keysym_t>> allSymbols() const;

    xcb_connection_t* m_connection;
    xcb_window_t m_root;
    xcb_window_t m_window = XCB_NONE;
    std::vector<xcb_keycode_t> m_presses;
};

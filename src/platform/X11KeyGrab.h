#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

namespace platform {

// One key combination grabbed on a root window, under every combination of the lock
// modifiers as well, so that the key works whatever lock is on.
class X11KeyGrab {
public:
    X11KeyGrab(xcb_connection_t* connection, xcb_window_t root);

    // Grabs every key with the modifiers and each combination of the lock bits, all of them
    // or, when another client holds one, none; what an earlier grab held beyond them is
    // released.
    bool grab(const std::vector<xcb_keycode_t>& keys, uint16_t modifiers,
              const std::vector<uint16_t>& lockBits);
    void release();

    // Whether a press of the key, its state already stripped of the lock bits, is ours.
    bool matches(xcb_keycode_t key, uint16_t modifiers) const;

private:
    struct Combination {
        xcb_keycode_t key;
        uint16_t modifiers;
        bool operator==(const Combination&) const = default;
    };

    void ungrab(const std::vector<Combination>& combinations);

    xcb_connection_t* m_connection;
    xcb_window_t m_root;
    std::vector<xcb_keycode_t> m_keys;
    uint16_t m_modifiers = 0;
    std::vector<Combination> m_held;
};

} // namespace platform

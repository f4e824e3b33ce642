#include "X11KeyGrab.h"

#include "x11/XcbPointer.h"

#include <algorithm>

namespace platform {

using x11::XcbPointer;

namespace {

// Every OR of a subset of the lock bits, the empty one first.
std::vector<uint16_t> lockCombinations(const std::vector<uint16_t>& lockBits) {
    std::vector<uint16_t> combinations{0};
    for (const uint16_t bit : lockBits) {
        const std::size_t count = combinations.size();
        for (std::size_t i = 0; i < count; ++i) {
            const auto combined = static_cast<uint16_t>(combinations[i] | bit);
            if (std::find(combinations.begin(), combinations.end(), combined) == combinations.end())
                combinations.push_back(combined);
        }
    }
    return combinations;
}

} // namespace

X11KeyGrab::X11KeyGrab(xcb_connection_t* connection, xcb_window_t root)
    : m_connection(connection)
    , m_root(root) {}

// Grabbing anew what is held already is granted and changes nothing, so the combinations
// that stay are never free for a moment: a press while the mapping changes is not lost.
bool X11KeyGrab::grab(const std::vector<xcb_keycode_t>& keys, uint16_t modifiers,
                      const std::vector<uint16_t>& lockBits) {
    std::vector<Combination> wanted;
    for (const xcb_keycode_t key : keys) {
        for (const uint16_t locks : lockCombinations(lockBits))
            wanted.push_back({key, static_cast<uint16_t>(modifiers | locks)});
    }
    // All requests go out before the first answer is awaited: one round trip in all.
    std::vector<xcb_void_cookie_t> cookies;
    cookies.reserve(wanted.size());
    for (const Combination& c : wanted) {
        // Events while the grab is active go to the root window, never to a window of ours.
        cookies.push_back(xcb_grab_key_checked(m_connection, 0, m_root, c.modifiers, c.key,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    std::vector<Combination> granted;
    bool refused = false;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        XcbPointer<xcb_generic_error_t> error(xcb_request_check(m_connection, cookies[i]));
        if (error)
            refused = true;
        else
            granted.push_back(wanted[i]);
    }
    if (refused || granted.empty()) {
        ungrab(granted);
        release();
        return false;
    }
    std::vector<Combination> dropped;
    for (const Combination& held : m_held) {
        if (std::find(granted.begin(), granted.end(), held) == granted.end())
            dropped.push_back(held);
    }
    ungrab(dropped);
    m_keys = keys;
    m_modifiers = modifiers;
    m_held = std::move(granted);
    return true;
}

void X11KeyGrab::release() {
    ungrab(m_held);
    m_held.clear();
    m_keys.clear();
}

void X11KeyGrab::ungrab(const std::vector<Combination>& combinations) {
    if (combinations.empty())
        return;
    for (const Combination& c : combinations)
        xcb_ungrab_key(m_connection, c.key, m_root, c.modifiers);
    // A round trip: once this returns, another client can take the combinations.
    XcbPointer<xcb_get_input_focus_reply_t> sync(
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

bool X11KeyGrab::matches(xcb_keycode_t key, uint16_t modifiers) const {
    return modifiers == m_modifiers && std::find(m_keys.begin(), m_keys.end(), key) != m_keys.end();
}

} // namespace platform

/*
 * Acts as a second X program through its own xcb connection. Most methods wait for a reply or an
 * error check, so the server has handled the request before the test goes on. Searches for a key
 * scan the table from allSymbols(), which is indexed by keycode, while symbols() and setSymbols()
 * deal with a single key. Presses reach this client through its grabs or its focused window, and
 * takeKeyPresses() collects both.
 */
#include "XClient.h"

#include "x11/XcbPointer.h"

#include <algorithm>
#include <utility>

using x11::XcbPointer;

// A null name means the display in DISPLAY, which must be set by then. The root is that of the
// first screen. m_connection is declared before m_root, whose initializer reads it.
XClient::XClient()
    : m_connection(xcb_connect(nullptr, nullptr))
    , m_root(xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root) {}

// Closing the connection makes the server release this client's grabs and destroy its window.
XClient::~XClient() {
    xcb_disconnect(m_connection);
}

// Every key's symbols at once: one round trip instead of one a key.
std::vector<std::vector<xcb_keysym_t>> XClient::allSymbols() const {
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    // Both ends count: keycodes 8 to 255 make 248.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    XcbPointer<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, count), nullptr));
    // Empty lists stand for the codes below the minimum, so that an index is a keycode. A failed
    // request returns these alone.
    std::vector<std::vector<xcb_keysym_t>> keys(setup->min_keycode);
    if (!mapping)
        return keys;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int per = mapping->keysyms_per_keycode;
    // The reply is one flat array: with 7 columns, the key at i = 2 has entries 14 to 20.
    for (int i = 0; i < count; ++i)
        keys.emplace_back(syms + i * per, syms + (i + 1) * per);
    return keys;
}

// Gives the lowest keycode with the symbol in any column, or 0 if there is none. 0 is also
// XCB_GRAB_ANY, so passed on to grabKey() it would mean every key.
xcb_keycode_t XClient::keycodeOf(xcb_keysym_t symbol) const {
    const auto keys = allSymbols();
    for (std::size_t key = 0; key < keys.size(); ++key) {
        if (std::find(keys[key].begin(), keys[key].end(), symbol) != keys[key].end())
            return static_cast<xcb_keycode_t>(key);
    }
    return 0;
}

uint16_t XClient::keyboardState() const {
    XcbPointer<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr));
    return pointer ? pointer->mask : 0;
}

// False when the server refuses, as it does when another client holds the same combination. The
// asynchronous modes keep the keyboard from freezing during a grab.
bool XClient::grabKey(xcb_keycode_t key, uint16_t modifiers) {
    XcbPointer<xcb_generic_error_t> error(xcb_request_check(
        m_connection, xcb_grab_key_checked(m_connection, 0, m_root, modifiers, key,
                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    return !error;
}

void XClient::ungrabKey(xcb_keycode_t key, uint16_t modifiers) {
    XcbPointer<xcb_generic_error_t> error(xcb_request_check(
        m_connection, xcb_ungrab_key_checked(m_connection, key, m_root, modifiers)));
}

void XClient::ungrabEveryKey() {
    ungrabKey(XCB_GRAB_ANY, XCB_MOD_MASK_ANY);
}

void XClient::takeFocus() {
    // The window is made once and reused. It is mapped before the focus request, since the server
    // refuses focus to a window that is not viewable.
    if (m_window == XCB_NONE) {
        m_window = xcb_generate_id(m_connection);
        const uint32_t events = XCB_EVENT_MASK_KEY_PRESS;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, m_root, 0, 0, 50, 50, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &events);
        xcb_map_window(m_connection, m_window);
    }
    XcbPointer<xcb_generic_error_t> error(xcb_request_check(
        m_connection, xcb_set_input_focus_checked(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT,
                                                  m_window, XCB_CURRENT_TIME)));
}

std::vector<xcb_keycode_t> XClient::takeKeyPresses() {
    while (XcbPointer<xcb_generic_event_t> event{xcb_poll_for_event(m_connection)}) {
        // The top bit marks events sent by a client: 0x82 & 0x7f is 2, a key press. Other events
        // are dropped.
        if ((event->response_type & 0x7f) == XCB_KEY_PRESS)
            m_presses.push_back(reinterpret_cast<xcb_key_press_event_t*>(event.get())->detail);
    }
    return std::exchange(m_presses, {});
}

std::vector<xcb_keysym_t> XClient::symbols(xcb_keycode_t key) const {
    XcbPointer<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        m_connection, xcb_get_keyboard_mapping(m_connection, key, 1), nullptr));
    if (!mapping)
        return {};
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    return std::vector<xcb_keysym_t>(syms, syms + mapping->keysyms_per_keycode);
}

void XClient::setSymbols(xcb_keycode_t key, std::vector<xcb_keysym_t> syms) {
    XcbPointer<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        m_connection, xcb_get_keyboard_mapping(m_connection, key, 1), nullptr));
    // The request carries exactly one symbol per column: with 7 columns, a single symbol gets six
    // empty ones after it, and a longer list is cut.
    syms.resize(mapping->keysyms_per_keycode, XCB_NO_SYMBOL);
    XcbPointer<xcb_generic_error_t> error(xcb_request_check(
        m_connection, xcb_change_keyboard_mapping_checked(
                          m_connection, 1, key, mapping->keysyms_per_keycode, syms.data())));
}

xcb_keycode_t XClient::unusedKey() const {
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    const auto keys = allSymbols();
    // Compares, then decrements: with 256 entries and a minimum of 8 it visits 255 down to 8. The
    // empty lists below the minimum would pass the test, so they must stay out.
    for (std::size_t key = keys.size(); key-- > setup->min_keycode;) {
        if (std::all_of(keys[key].begin(), keys[key].end(),
                        [](xcb_keysym_t s) { return s == XCB_NO_SYMBOL; }))
            return static_cast<xcb_keycode_t>(key);
    }
    return 0;
}

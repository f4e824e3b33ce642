/*
 * Answers key lookups from a client-side symbol table, which reload() replaces, while the modifier
 * mapping is asked of the server on each call. modifierMask() builds on keycodes(), so both depend
 * on reload() having run after a mapping change.
 */
#include "X11Keyboard.h"

#include "x11/XcbPointer.h"

#include <algorithm>

namespace platform {

using x11::XcbPointer;

X11Keyboard::X11Keyboard(xcb_connection_t* connection)
    : m_connection(connection)
    , m_symbols(xcb_key_symbols_alloc(connection)) {}

X11Keyboard::~X11Keyboard() {
    xcb_key_symbols_free(m_symbols);
}

void X11Keyboard::reload() {
    xcb_key_symbols_free(m_symbols);
    m_symbols = xcb_key_symbols_alloc(m_connection);
}

std::vector<xcb_keycode_t> X11Keyboard::keycodes(xcb_keysym_t symbol) const {
    std::vector<xcb_keycode_t> codes;
    // Without a table the result is empty, just as for a symbol on no key, and modifierMask() then
    // gives 0.
    if (m_symbols == nullptr)
        return codes;
    XcbPointer<xcb_keycode_t> found(xcb_key_symbols_get_keycode(m_symbols, symbol));
    // The list ends with a zero keycode, XCB_NO_SYMBOL.
    for (const xcb_keycode_t* code = found.get(); code != nullptr && *code != XCB_NO_SYMBOL;
         ++code) {
        if (std::find(codes.begin(), codes.end(), *code) == codes.end())
            codes.push_back(*code);
    }
    return codes;
}

uint16_t X11Keyboard::modifierMask(xcb_keysym_t symbol) const {
    const std::vector<xcb_keycode_t> codes = keycodes(symbol);
    if (codes.empty())
        return 0;
    XcbPointer<xcb_get_modifier_mapping_reply_t> mapping(xcb_get_modifier_mapping_reply(
        m_connection, xcb_get_modifier_mapping(m_connection), nullptr));
    if (!mapping)
        return 0;
    const xcb_keycode_t* table = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int perModifier = mapping->keycodes_per_modifier;
    // Eight rows, Shift to Mod5, each of keycodes_per_modifier keys (0 where unused).
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = table[modifier * perModifier + i];
            // The first matching row wins, so at most one bit is returned: with 4 keys per
            // modifier, a match at index 16 is row 4, giving 0x10 (Mod2).
            if (code != 0 && std::find(codes.begin(), codes.end(), code) != codes.end())
                return static_cast<uint16_t>(1u << modifier);
        }
    }
    return 0;
}

} // namespace platform

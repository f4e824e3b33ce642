/*
 * Works in two passes: the first sends a request per name and keeps its cookie, the second
 * collects the replies in cookie order, so atoms[i] belongs to names[i].
 */
#include "Atoms.h"

#include "XcbPointer.h"

namespace x11 {

std::vector<xcb_atom_t> internAtoms(xcb_connection_t* connection,
                                    const std::vector<std::string>& names) {
    std::vector<xcb_intern_atom_cookie_t> cookies;
    cookies.reserve(names.size());
    // With 0 as only_if_exists the server creates an atom it lacks, so an unknown name alone gives
    // no XCB_NONE.
    for (const std::string& name : names)
        cookies.push_back(
            xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data()));
    std::vector<xcb_atom_t> atoms;
    atoms.reserve(names.size());
    for (const xcb_intern_atom_cookie_t cookie : cookies) {
        const XcbPointer<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(connection, cookie, nullptr));
        atoms.push_back(reply ? reply->atom : XCB_NONE);
    }
    return atoms;
}

} // namespace x11

#pragma once

#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace x11 {

// The atoms of `names`, in their order, in one round trip: every request goes out before the
// first answer is awaited. XCB_NONE for a name the server did not answer.
std::vector<xcb_atom_t> internAtoms(xcb_connection_t* connection,
                                    const std::vector<std::string>& names);

} // namespace x11

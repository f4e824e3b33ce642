#pragma once

// Small requests of the X11 clipboard: atoms by name, and window properties read whole.

#include "XcbPointer.h"

#include <QByteArray>
#include <string_view>
#include <xcb/xcb.h>

namespace platform {

xcb_atom_t internAtom(xcb_connection_t* connection, std::string_view name);
// A window may be gone by the time it is read or written: the error that brings is nobody's to
// report, and it is kept from the toolkit's error log.
XcbPointer<xcb_get_property_reply_t> getProperty(xcb_connection_t* connection, xcb_window_t window,
                                                 xcb_atom_t property, bool remove, qsizetype bound);
QByteArray bytesOf(const xcb_get_property_reply_t& reply);

} // namespace platform

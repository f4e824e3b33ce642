#pragma once

// Small requests of the X11 clipboard: window properties read whole.

#include "x11/XcbPointer.h"

#include <QByteArray>
#include <string_view>
#include <xcb/xcb.h>

namespace platform {

// A window may be gone by the time it is read or written: the error that brings is nobody's to
// report, and it is kept from the toolkit's error log.
x11::XcbPointer<xcb_get_property_reply_t> getProperty(xcb_connection_t* connection,
                                                      xcb_window_t window, xcb_atom_t property,
                                                      bool remove, qsizetype bound);
QByteArray bytesOf(const xcb_get_property_reply_t& reply);

} // namespace platform

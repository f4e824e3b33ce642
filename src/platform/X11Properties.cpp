#include "X11Properties.h"

#include <cstdlib>

namespace platform {

using x11::XcbPointer;

// A window may be gone by the time it is read or written: the error that brings is nobody's to
// report, and it is kept from the toolkit's error log.
XcbPointer<xcb_get_property_reply_t> getProperty(xcb_connection_t* connection, xcb_window_t window,
                                                 xcb_atom_t property, bool remove,
                                                 qsizetype bound) {
    xcb_generic_error_t* error = nullptr;
    XcbPointer<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, remove, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                         static_cast<uint32_t>(bound / 4)),
        &error));
    std::free(error);
    return reply;
}

QByteArray bytesOf(const xcb_get_property_reply_t& reply) {
    return QByteArray(static_cast<const char*>(xcb_get_property_value(&reply)),
                      xcb_get_property_value_length(&reply));
}

} // namespace platform

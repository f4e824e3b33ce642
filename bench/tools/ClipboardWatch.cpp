/*
 * Holds one X connection and one unmapped window, through which clipboard owner changes are
 * noticed and texts are fetched. The constructor subscribes, a wait method returns once another
 * client owns the clipboard, and readText then asks that owner to write its text into a property
 * of the window. Owner changes that arrive during a read go into the stash, which the wait methods
 * empty before they look at the connection, so a change is not lost between reads. Events are
 * malloc'ed by xcb, and whoever takes one from the queue or the stash must free it.
 */
#include "ClipboardWatch.h"

#include <xcb/xfixes.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

struct Free {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <class T>
using Reply = std::unique_ptr<T, Free>;

// Property pieces of 4 MiB: well under the largest request a server must accept.
constexpr uint32_t pieceWords = 1u << 20;

// The top bit marks an event that another client sent with SendEvent. SelectionNotify arrives that
// way, as 0x9f, and matches XCB_SELECTION_NOTIFY (31) only once the bit is masked off.
uint8_t kind(const xcb_generic_event_t* event) {
    return event->response_type & 0x7f;
}

} // namespace

ClipboardWatch::ClipboardWatch(const std::string& target) {
    int screenNumber = 0;
    m_connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(m_connection))
        throw std::runtime_error("cannot connect to the X display");

    // This reply belongs to xcb's own cache, so unlike the others it is not wrapped in Reply and
    // must not be freed.
    const xcb_query_extension_reply_t* xfixes =
        xcb_get_extension_data(m_connection, &xcb_xfixes_id);
    if (xfixes == nullptr || !xfixes->present)
        throw std::runtime_error("the X server has no XFixes");
    // XFixes event numbers are assigned by the server at run time, so isOwnerChange has to add
    // this base to the event's offset.
    m_xfixesEvent = xfixes->first_event;
    // The server sends selection events only to clients that told it their version.
    Reply<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
        m_connection, xcb_xfixes_query_version(m_connection, 5, 0), nullptr));
    if (!version)
        throw std::runtime_error("XFixes does not answer");

    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_screen_t* screen = screens.data;

    // The window is never mapped; it exists to receive the selection and to carry the property.
    // Its PropertyChange mask is what makes the server report each INCR piece.
    m_window = xcb_generate_id(m_connection);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);

    m_clipboard = internAtom("CLIPBOARD");
    m_target = internAtom(target.c_str());
    m_property = internAtom("LEMORA_BENCH_CLIPBOARD");
    m_incr = internAtom("INCR");

    xcb_xfixes_select_selection_input(m_connection, m_window, m_clipboard,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
    // A round trip: once it is back, the server reports every later change of owner.
    Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    if (!focus)
        throw std::runtime_error("the X server does not answer");
}

ClipboardWatch::~ClipboardWatch() {
    for (xcb_generic_event_t* event : m_stash)
        std::free(event);
    xcb_disconnect(m_connection);
}

// Costs one round trip per name. The 0 means the atom is created when it does not exist yet, so a
// reply carries a usable atom.
xcb_atom_t ClipboardWatch::internAtom(const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        m_connection,
        xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    if (!reply)
        throw std::runtime_error(std::string("cannot intern the atom ") + name);
    return reply->atom;
}

bool ClipboardWatch::isOwnerChange(const xcb_generic_event_t* event) const {
    if (kind(event) != m_xfixesEvent + XCB_XFIXES_SELECTION_NOTIFY)
        return false;
    // An owner of NONE means the clipboard was given up, which leaves no text to read, so it does
    // not count as a new owner.
    const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
    return notify->selection == m_clipboard && notify->owner != XCB_NONE &&
           notify->owner != m_window;
}

// Returns an event the caller must free. The queue is polled before the deadline is checked, so an
// event that has already arrived is returned even when the time is up.
xcb_generic_event_t* ClipboardWatch::nextNewEvent(Clock::time_point deadline) {
    for (;;) {
        if (xcb_generic_event_t* event = xcb_poll_for_event(m_connection))
            return event;
        if (xcb_connection_has_error(m_connection))
            return nullptr;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return nullptr;
        pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        // The wait is cut into slices of at most one second, which also keeps a deadline of
        // time_point::max() within poll's int argument. After each slice the loop looks at the
        // queue and the connection again.
        poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    }
}

xcb_generic_event_t* ClipboardWatch::nextEvent(Clock::time_point deadline) {
    if (!m_stash.empty()) {
        xcb_generic_event_t* event = m_stash.front();
        m_stash.pop_front();
        return event;
    }
    return nextNewEvent(deadline);
}

bool ClipboardWatch::waitForNewOwner() {
    for (;;) {
        xcb_generic_event_t* event = nextEvent(Clock::time_point::max());
        if (event == nullptr)
            return false;
        const bool change = isOwnerChange(event);
        std::free(event);
        if (change)
            return true;
    }
}

// Waits for one change, then empties the stash and the xcb queue. nextEvent is called here only
// while the stash holds something, so its unlimited deadline never blocks.
bool ClipboardWatch::waitForLatestOwner() {
    if (!waitForNewOwner())
        return false;
    // Outside a read no other event matters: everything already here can go.
    while (xcb_generic_event_t* event = m_stash.empty() ? xcb_poll_for_event(m_connection)
                                                        : nextEvent(Clock::time_point::max()))
        std::free(event);
    // An empty queue and a broken connection both end the loop with a null event; this tells them
    // apart.
    return !xcb_connection_has_error(m_connection);
}

bool ClipboardWatch::waitForPropertyValue(Clock::time_point deadline) {
    for (;;) {
        // Reads past the stash on purpose: nextEvent would hand back the owner change just stashed
        // below, and the loop would spin on it.
        xcb_generic_event_t* event = nextNewEvent(deadline);
        if (event == nullptr)
            return false;
        if (isOwnerChange(event)) {
            m_stash.push_back(event);
            continue;
        }
        bool value = false;
        if (kind(event) == XCB_PROPERTY_NOTIFY) {
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            // Deleting the property raises a notify as well, with another state, so only a new
            // value counts as a piece.
            value = notify->atom == m_property && notify->state == XCB_PROPERTY_NEW_VALUE;
        }
        std::free(event);
        if (value)
            return true;
    }
}

// Leaves the property in place until the last part is read, since deletion tells an INCR owner to
// overwrite it. The type is reported through the pointer, and an empty value is a valid result,
// distinct from nullopt.
std::optional<std::string> ClipboardWatch::takeProperty(xcb_atom_t* type) {
    std::string value;
    uint32_t offset = 0;
    for (;;) {
        Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(m_connection,
                                   xcb_get_property(m_connection, 0, m_window, m_property,
                                                    XCB_GET_PROPERTY_TYPE_ANY, offset, pieceWords),
                                   nullptr));
        if (!reply)
            return std::nullopt;
        const int length = xcb_get_property_value_length(reply.get());
        value.append(static_cast<const char*>(xcb_get_property_value(reply.get())),
                     static_cast<std::size_t>(length));
        *type = reply->type;
        if (reply->bytes_after == 0)
            break;
        // The protocol counts offsets in 32-bit words, not bytes. A value of 10 MiB is read at
        // offsets 0, 1048576 and 2097152, the last part being 2 MiB.
        offset += static_cast<uint32_t>(length) / 4;
    }
    // Deleting the property is what asks an INCR owner for its next piece.
    xcb_delete_property(m_connection, m_window, m_property);
    xcb_flush(m_connection);
    return value;
}

// One deadline covers the whole transfer, all INCR pieces included; it is not renewed when a piece
// arrives.
std::optional<std::string> ClipboardWatch::readText(std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    xcb_convert_selection(m_connection, m_window, m_clipboard, m_target, m_property,
                          XCB_CURRENT_TIME);
    xcb_flush(m_connection);

    for (;;) {
        xcb_generic_event_t* event = nextNewEvent(deadline);
        if (event == nullptr)
            return std::nullopt;
        if (isOwnerChange(event)) {
            m_stash.push_back(event);
            continue;
        }
        // The notify for the property's first value comes before SelectionNotify and is dropped
        // here. Left in the queue, it would later pass for the first INCR piece.
        if (kind(event) != XCB_SELECTION_NOTIFY) {
            std::free(event);
            continue;
        }
        const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
        const bool refused = notify->property == XCB_NONE;
        std::free(event);
        if (refused)
            return std::nullopt;
        break;
    }

    xcb_atom_t type = XCB_NONE;
    std::optional<std::string> first = takeProperty(&type);
    // A type of INCR means the value only announces a transfer in pieces. It is not part of the
    // text, and takeProperty has already deleted it, which starts the transfer.
    if (!first || type != m_incr)
        return first;

    std::string text;
    for (;;) {
        if (!waitForPropertyValue(deadline))
            return std::nullopt;
        std::optional<std::string> piece = takeProperty(&type);
        if (!piece)
            return std::nullopt;
        // A piece of zero length is how the owner marks the end, so text is complete only here.
        if (piece->empty())
            return text;
        text += *piece;
    }
}

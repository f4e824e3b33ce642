// lemora-mapwatch: reports when top-level windows are mapped on $DISPLAY.
//
// Prints "ready" once it is subscribed, then "map <CLOCK_MONOTONIC ns> <window>" for every
// window that is mapped as a child of the root, menus and tooltips (override-redirect) left
// out. With no window manager on the display, the map request is the map.
#include "Monotonic.h"

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

struct Free {
    void operator()(void* pointer) const { std::free(pointer); }
};

} // namespace

int main() {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        static_cast<void>(
            std::fprintf(stderr, "lemora-mapwatch: cannot connect to the X display\n"));
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;

    const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &events);
    // A round trip: once it is back, every later map is reported.
    std::unique_ptr<xcb_get_input_focus_reply_t, Free> focus(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    if (!focus) {
        static_cast<void>(std::fprintf(stderr, "lemora-mapwatch: the X server does not answer\n"));
        return 1;
    }
    std::printf("ready\n");
    // A line the bench never reads is a measurement lost: stop rather than go on.
    if (std::fflush(stdout) != 0)
        return 1;

    while (xcb_generic_event_t* raw = xcb_wait_for_event(connection)) {
        const long long now = monotonicNs();
        std::unique_ptr<xcb_generic_event_t, Free> event(raw);
        if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY)
            continue;
        const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event.get());
        if (map->event != root || map->override_redirect)
            continue;
        std::printf("map %lld %u\n", now, map->window);
        if (std::fflush(stdout) != 0)
            return 1;
    }
    xcb_disconnect(connection);
    return 0;
}

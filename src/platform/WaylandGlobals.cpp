/*
 * Gathers what the compositor announces and binds the seat and one data-control manager. The
 * constructor asks for the registry, the round trip in bind() delivers the announcements to
 * announced(), and bindManager() then chooses. The managers are only noted by name at first,
 * because the preferred one may be announced last.
 */
#include "WaylandGlobals.h"

#include <wayland-client.h>

#include <cstring>

namespace platform {

std::unique_ptr<WaylandGlobals> WaylandGlobals::bind(wl_display* display) {
    std::unique_ptr<WaylandGlobals> globals(new WaylandGlobals(display));
    if (wl_display_roundtrip(display) < 0 || !globals->bindManager())
        return nullptr;
    return globals;
}

WaylandGlobals::WaylandGlobals(wl_display* display)
    : m_registry(wl_display_get_registry(display)) {
    // Static because libwayland keeps the pointer to the listener, not a copy. The second handler
    // ignores globals that are withdrawn.
    static constexpr wl_registry_listener listener{
        [](void* data, wl_registry*, uint32_t name, const char* interface, uint32_t) {
            static_cast<WaylandGlobals*>(data)->announced(name, interface);
        },
        [](void*, wl_registry*, uint32_t) {}};
    wl_registry_add_listener(m_registry, &listener, this);
}

WaylandGlobals::~WaylandGlobals() {
    // m_manager is set only after m_protocol, so the protocol is there whenever a manager is.
    if (m_manager != nullptr)
        m_protocol->call.destroyManager(m_manager);
    if (m_seat != nullptr)
        wl_seat_destroy(m_seat);
    wl_registry_destroy(m_registry);
}

bool WaylandGlobals::bindManager() {
    // A name of 0, the initial value, means the manager was not announced.
    const bool standard = m_standardManagerName != 0;
    if (m_seat == nullptr || (!standard && m_wlrootsManagerName == 0))
        return false;
    m_protocol = standard ? &DataControlProtocol::standard : &DataControlProtocol::wlroots;
    m_manager = static_cast<wl_proxy*>(
        wl_registry_bind(m_registry, standard ? m_standardManagerName : m_wlrootsManagerName,
                         &m_protocol->manager, 1));
    return true;
}

// Version 1 of each is all the program uses. The first seat is the user's.
void WaylandGlobals::announced(uint32_t name, const char* interface) {
    // Further seats fail this test, match neither manager's name and are passed over.
    if (m_seat == nullptr && std::strcmp(interface, wl_seat_interface.name) == 0) {
        m_seat = static_cast<wl_seat*>(wl_registry_bind(m_registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, DataControlProtocol::standard.manager.name) == 0) {
        m_standardManagerName = name;
    } else if (std::strcmp(interface, DataControlProtocol::wlroots.manager.name) == 0) {
        m_wlrootsManagerName = name;
    }
}

} // namespace platform

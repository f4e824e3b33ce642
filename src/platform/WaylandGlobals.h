#pragma once

#include "DataControlProtocol.h"

#include <cstdint>
#include <memory>

struct wl_display;
struct wl_registry;
struct wl_seat;

namespace platform {

// The compositor's globals the clipboard uses, from its registry: the user's seat, and the
// manager of a data-control protocol, the standard one where the compositor offers both.
class WaylandGlobals {
public:
    // Waits for the compositor's answer; null where it announces no seat or no data-control,
    // or the connection fails.
    static std::unique_ptr<WaylandGlobals> bind(wl_display* display);
    ~WaylandGlobals();
    WaylandGlobals(const WaylandGlobals&) = delete;
    WaylandGlobals& operator=(const WaylandGlobals&) = delete;

    const DataControlProtocol& protocol() const { return *m_protocol; }
    wl_proxy* manager() const { return m_manager; }
    wl_seat* seat() const { return m_seat; }

private:
    explicit WaylandGlobals(wl_display* display);
    bool bindManager();
    void announced(uint32_t name, const char* interface);

    wl_registry* m_registry;
    wl_seat* m_seat = nullptr;
    // The managers of both protocols that the compositor announced; the one used is bound.
    uint32_t m_standardManagerName = 0;
    uint32_t m_wlrootsManagerName = 0;
    const DataControlProtocol* m_protocol = nullptr;
    wl_proxy* m_manager = nullptr;
};

} // namespace platform

#pragma once

#include <cstdint>

struct wl_interface;
struct wl_proxy;
struct wl_seat;

namespace platform {

// A data-control protocol that a compositor may offer: the standard one, or the wlroots one
// it grew out of. The two carry the same requests and events, numbered and typed alike, so one
// piece of code drives the objects of either; they differ in their interfaces' names, which
// the objects made here carry, so that every event is read by its own protocol's description.
class DataControlProtocol {
public:
    static const DataControlProtocol standard;
    static const DataControlProtocol wlroots;

    // The events of the device, the source and an offer, in the order both protocols give
    // them; listened to with listen().
    struct DeviceEvents {
        void (*dataOffer)(void* data, wl_proxy* device, wl_proxy* offer);
        void (*selection)(void* data, wl_proxy* device, wl_proxy* offer);
        void (*finished)(void* data, wl_proxy* device);
        void (*primarySelection)(void* data, wl_proxy* device, wl_proxy* offer);
    };
    struct SourceEvents {
        void (*send)(void* data, wl_proxy* source, const char* type, int32_t fd);
        void (*cancelled)(void* data, wl_proxy* source);
    };
    struct OfferEvents {
        void (*offer)(void* data, wl_proxy* offer, const char* type);
    };

    // The manager's global, as the registry names it.
    const wl_interface& manager;

    wl_proxy* createSource(wl_proxy* manager) const;
    wl_proxy* getDevice(wl_proxy* manager, wl_seat* seat) const;
    static void destroyManager(wl_proxy* manager);

    static void setSelection(wl_proxy* device, wl_proxy* source);
    static void destroyDevice(wl_proxy* device);

    static void offer(wl_proxy* source, const char* type);
    static void destroySource(wl_proxy* source);

    static void receive(wl_proxy* offer, const char* type, int32_t fd);
    static void destroyOffer(wl_proxy* offer);

    static void listen(wl_proxy* device, const DeviceEvents& events, void* data);
    static void listen(wl_proxy* source, const SourceEvents& events, void* data);
    static void listen(wl_proxy* offer, const OfferEvents& events, void* data);

private:
    DataControlProtocol(const wl_interface& manager, const wl_interface& device,
                        const wl_interface& source)
        : manager(manager)
        , m_device(device)
        , m_source(source) {}

    const wl_interface& m_device;
    const wl_interface& m_source;
};

} // namespace platform

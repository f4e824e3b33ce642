#pragma once

#include <cstdint>

struct wl_interface;
struct wl_proxy;
struct wl_seat;

namespace platform {

// A data-control protocol that a compositor may offer: the standard one, or the wlroots one
// it grew out of. The two carry the same requests and events; each is bound here to its own
// functions made by wayland-scanner, so one piece of code drives the objects of either, and
// every object is made and read by its own protocol's description.
class DataControlProtocol {
public:
    static const DataControlProtocol standard;
    static const DataControlProtocol wlroots;

    // What the compositor tells of each object, to the listener given to its listenTo...().
    class DeviceEvents {
    public:
        virtual ~DeviceEvents() = default;
        virtual void offerIntroduced(wl_proxy* offer) = 0;
        virtual void selectionChanged(wl_proxy* offer) = 0;
        virtual void primarySelectionChanged(wl_proxy* offer) = 0;
        virtual void deviceFinished() = 0;
    };
    class SourceEvents {
    public:
        virtual ~SourceEvents() = default;
        virtual void sendRequested(const char* type, int32_t fd) = 0;
        virtual void sourceCancelled() = 0;
    };
    class OfferEvents {
    public:
        virtual ~OfferEvents() = default;
        virtual void offerHasType(const char* type) = 0;
    };

    // One protocol's requests and listeners, each a generated function of that protocol.
    struct Functions {
        wl_proxy* (*createSource)(wl_proxy* manager);
        wl_proxy* (*getDevice)(wl_proxy* manager, wl_seat* seat);
        void (*destroyManager)(wl_proxy* manager);
        void (*setSelection)(wl_proxy* device, wl_proxy* source);
        void (*destroyDevice)(wl_proxy* device);
        void (*offer)(wl_proxy* source, const char* type);
        void (*destroySource)(wl_proxy* source);
        void (*receive)(wl_proxy* offer, const char* type, int32_t fd);
        void (*destroyOffer)(wl_proxy* offer);
        void (*listenToDevice)(wl_proxy* device, DeviceEvents* events);
        void (*listenToSource)(wl_proxy* source, SourceEvents* events);
        void (*listenToOffer)(wl_proxy* offer, OfferEvents* events);
    };

    // The manager's global, as the registry names it.
    const wl_interface& manager;
    const Functions& call;

private:
    DataControlProtocol(const wl_interface& manager, const Functions& functions)
        : manager(manager)
        , call(functions) {}
};

} // namespace platform

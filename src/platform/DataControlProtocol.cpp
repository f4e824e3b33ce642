#include "DataControlProtocol.h"

#include "ext-data-control-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <wayland-client.h>

namespace platform {

namespace {

// The generated functions take each object as its own type; the program holds them all as
// proxies, which is what each of them is.
template <class Object>
wl_proxy* proxyOf(Object* object) {
    return reinterpret_cast<wl_proxy*>(object);
}

template <class Object>
Object* objectOf(wl_proxy* proxy) {
    return reinterpret_cast<Object*>(proxy);
}

// The standard protocol's generated types and functions.
struct Standard {
    using Manager = ext_data_control_manager_v1;
    using Device = ext_data_control_device_v1;
    using Source = ext_data_control_source_v1;
    using Offer = ext_data_control_offer_v1;
    using DeviceListener = ext_data_control_device_v1_listener;
    using SourceListener = ext_data_control_source_v1_listener;
    using OfferListener = ext_data_control_offer_v1_listener;
    static constexpr auto createSource = ext_data_control_manager_v1_create_data_source;
    static constexpr auto getDevice = ext_data_control_manager_v1_get_data_device;
    static constexpr auto destroyManager = ext_data_control_manager_v1_destroy;
    static constexpr auto setSelection = ext_data_control_device_v1_set_selection;
    static constexpr auto destroyDevice = ext_data_control_device_v1_destroy;
    static constexpr auto offer = ext_data_control_source_v1_offer;
    static constexpr auto destroySource = ext_data_control_source_v1_destroy;
    static constexpr auto receive = ext_data_control_offer_v1_receive;
    static constexpr auto destroyOffer = ext_data_control_offer_v1_destroy;
    static constexpr auto addDeviceListener = ext_data_control_device_v1_add_listener;
    static constexpr auto addSourceListener = ext_data_control_source_v1_add_listener;
    static constexpr auto addOfferListener = ext_data_control_offer_v1_add_listener;
};

// The wlroots protocol's.
struct Wlroots {
    using Manager = zwlr_data_control_manager_v1;
    using Device = zwlr_data_control_device_v1;
    using Source = zwlr_data_control_source_v1;
    using Offer = zwlr_data_control_offer_v1;
    using DeviceListener = zwlr_data_control_device_v1_listener;
    using SourceListener = zwlr_data_control_source_v1_listener;
    using OfferListener = zwlr_data_control_offer_v1_listener;
    static constexpr auto createSource = zwlr_data_control_manager_v1_create_data_source;
    static constexpr auto getDevice = zwlr_data_control_manager_v1_get_data_device;
    static constexpr auto destroyManager = zwlr_data_control_manager_v1_destroy;
    static constexpr auto setSelection = zwlr_data_control_device_v1_set_selection;
    static constexpr auto destroyDevice = zwlr_data_control_device_v1_destroy;
    static constexpr auto offer = zwlr_data_control_source_v1_offer;
    static constexpr auto destroySource = zwlr_data_control_source_v1_destroy;
    static constexpr auto receive = zwlr_data_control_offer_v1_receive;
    static constexpr auto destroyOffer = zwlr_data_control_offer_v1_destroy;
    static constexpr auto addDeviceListener = zwlr_data_control_device_v1_add_listener;
    static constexpr auto addSourceListener = zwlr_data_control_source_v1_add_listener;
    static constexpr auto addOfferListener = zwlr_data_control_offer_v1_add_listener;
};

// A protocol's table: its requests on proxies, and its listeners, which hand each event to the
// object's events given as the listener's data.
template <class P>
struct Bound {
    using DeviceEvents = DataControlProtocol::DeviceEvents;
    using SourceEvents = DataControlProtocol::SourceEvents;
    using OfferEvents = DataControlProtocol::OfferEvents;
    using Device = typename P::Device;
    using Source = typename P::Source;
    using Offer = typename P::Offer;

    static DeviceEvents* device(void* data) { return static_cast<DeviceEvents*>(data); }

    static void dataOffer(void* data, Device*, Offer* offer) {
        device(data)->offerIntroduced(proxyOf(offer));
    }
    static void selection(void* data, Device*, Offer* offer) {
        device(data)->selectionChanged(proxyOf(offer));
    }
    static void finished(void* data, Device*) { device(data)->deviceFinished(); }
    static void primarySelection(void* data, Device*, Offer* offer) {
        device(data)->primarySelectionChanged(proxyOf(offer));
    }
    static void send(void* data, Source*, const char* type, int32_t fd) {
        static_cast<SourceEvents*>(data)->sendRequested(type, fd);
    }
    static void cancelled(void* data, Source*) {
        static_cast<SourceEvents*>(data)->sourceCancelled();
    }
    static void offerType(void* data, Offer*, const char* type) {
        static_cast<OfferEvents*>(data)->offerHasType(type);
    }

    static constexpr
        typename P::DeviceListener deviceListener{dataOffer, selection, finished, primarySelection};
    static constexpr typename P::SourceListener sourceListener{send, cancelled};
    static constexpr typename P::OfferListener offerListener{offerType};

    static constexpr DataControlProtocol::Functions functions{
        [](wl_proxy* manager) {
            return proxyOf(P::createSource(objectOf<typename P::Manager>(manager)));
        },
        [](wl_proxy* manager, wl_seat* seat) {
            return proxyOf(P::getDevice(objectOf<typename P::Manager>(manager), seat));
        },
        [](wl_proxy* manager) { P::destroyManager(objectOf<typename P::Manager>(manager)); },
        [](wl_proxy* device, wl_proxy* source) {
            P::setSelection(objectOf<Device>(device), objectOf<Source>(source));
        },
        [](wl_proxy* device) { P::destroyDevice(objectOf<Device>(device)); },
        [](wl_proxy* source, const char* type) { P::offer(objectOf<Source>(source), type); },
        [](wl_proxy* source) { P::destroySource(objectOf<Source>(source)); },
        [](wl_proxy* offer, const char* type, int32_t fd) {
            P::receive(objectOf<Offer>(offer), type, fd);
        },
        [](wl_proxy* offer) { P::destroyOffer(objectOf<Offer>(offer)); },
        [](wl_proxy* device, DeviceEvents* events) {
            P::addDeviceListener(objectOf<Device>(device), &deviceListener, events);
        },
        [](wl_proxy* source, SourceEvents* events) {
            P::addSourceListener(objectOf<Source>(source), &sourceListener, events);
        },
        [](wl_proxy* offer, OfferEvents* events) {
            P::addOfferListener(objectOf<Offer>(offer), &offerListener, events);
        },
    };
};

} // namespace

const DataControlProtocol DataControlProtocol::standard{ext_data_control_manager_v1_interface,
                                                        Bound<Standard>::functions};
const DataControlProtocol DataControlProtocol::wlroots{zwlr_data_control_manager_v1_interface,
                                                       Bound<Wlroots>::functions};

} // namespace platform

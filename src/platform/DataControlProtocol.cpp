/*
 * Sends the data-control requests and attaches the event listeners for both protocols through
 * libwayland's untyped proxy calls, using one set of request numbers and one set of listener
 * tables. The compile-time checks below prove that these fit the generated headers of either
 * protocol. Only the calls that make a source or a device need to know which protocol is in use,
 * because the new proxy takes its interface from there; the rest are static and work on whatever
 * proxy they are given. To offer text, a source is created, given its types and then set as the
 * selection; to read, a type is requested from an offer that the device announced.
 */
#include "DataControlProtocol.h"

#include "ext-data-control-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <cstddef>

namespace platform {

namespace {

// The numbers of the requests, the same in both protocols.
enum : uint32_t {
    // Wayland numbers requests per interface, so the count starts again at 0 for the manager, the
    // device, the source and the offer. The number 1, for example, is getDevice on a manager but
    // destroy on the other three, and means nothing without the proxy it is sent to.
    createSourceRequest = 0,
    getDeviceRequest = 1,
    destroyManagerRequest = 2,
    setSelectionRequest = 0,
    destroyDeviceRequest = 1,
    offerRequest = 0,
    destroySourceRequest = 1,
    receiveRequest = 0,
    destroyOfferRequest = 1,
};

// The untyped calls below get no type checking from the generated headers, so a number that
// differed in one protocol would send another request. These checks turn that into a build error.
static_assert(createSourceRequest == EXT_DATA_CONTROL_MANAGER_V1_CREATE_DATA_SOURCE);
static_assert(createSourceRequest == ZWLR_DATA_CONTROL_MANAGER_V1_CREATE_DATA_SOURCE);
static_assert(getDeviceRequest == EXT_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE);
static_assert(getDeviceRequest == ZWLR_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE);
static_assert(destroyManagerRequest == EXT_DATA_CONTROL_MANAGER_V1_DESTROY);
static_assert(destroyManagerRequest == ZWLR_DATA_CONTROL_MANAGER_V1_DESTROY);
static_assert(setSelectionRequest == EXT_DATA_CONTROL_DEVICE_V1_SET_SELECTION);
static_assert(setSelectionRequest == ZWLR_DATA_CONTROL_DEVICE_V1_SET_SELECTION);
static_assert(destroyDeviceRequest == EXT_DATA_CONTROL_DEVICE_V1_DESTROY);
static_assert(destroyDeviceRequest == ZWLR_DATA_CONTROL_DEVICE_V1_DESTROY);
static_assert(offerRequest == EXT_DATA_CONTROL_SOURCE_V1_OFFER);
static_assert(offerRequest == ZWLR_DATA_CONTROL_SOURCE_V1_OFFER);
static_assert(destroySourceRequest == EXT_DATA_CONTROL_SOURCE_V1_DESTROY);
static_assert(destroySourceRequest == ZWLR_DATA_CONTROL_SOURCE_V1_DESTROY);
static_assert(receiveRequest == EXT_DATA_CONTROL_OFFER_V1_RECEIVE);
static_assert(receiveRequest == ZWLR_DATA_CONTROL_OFFER_V1_RECEIVE);
static_assert(destroyOfferRequest == EXT_DATA_CONTROL_OFFER_V1_DESTROY);
static_assert(destroyOfferRequest == ZWLR_DATA_CONTROL_OFFER_V1_DESTROY);

// The events are numbered by their place in the generated listeners.
using Device = DataControlProtocol::DeviceEvents;
using ExtDevice = ext_data_control_device_v1_listener;
using WlrDevice = zwlr_data_control_device_v1_listener;
// libwayland calls the function whose place in the table equals the event's number, so a shifted
// member would receive another event's arguments. Equal sizes rule out an event that one table has
// and another lacks; the offsets rule out a changed order.
static_assert(sizeof(Device) == sizeof(ExtDevice) && sizeof(Device) == sizeof(WlrDevice));
static_assert(offsetof(Device, dataOffer) == offsetof(ExtDevice, data_offer) &&
              offsetof(Device, dataOffer) == offsetof(WlrDevice, data_offer));
static_assert(offsetof(Device, selection) == offsetof(ExtDevice, selection) &&
              offsetof(Device, selection) == offsetof(WlrDevice, selection));
static_assert(offsetof(Device, finished) == offsetof(ExtDevice, finished) &&
              offsetof(Device, finished) == offsetof(WlrDevice, finished));
static_assert(offsetof(Device, primarySelection) == offsetof(ExtDevice, primary_selection) &&
              offsetof(Device, primarySelection) == offsetof(WlrDevice, primary_selection));
using Source = DataControlProtocol::SourceEvents;
using ExtSource = ext_data_control_source_v1_listener;
using WlrSource = zwlr_data_control_source_v1_listener;
static_assert(sizeof(Source) == sizeof(ExtSource) && sizeof(Source) == sizeof(WlrSource));
static_assert(offsetof(Source, send) == offsetof(ExtSource, send) &&
              offsetof(Source, send) == offsetof(WlrSource, send));
static_assert(offsetof(Source, cancelled) == offsetof(ExtSource, cancelled) &&
              offsetof(Source, cancelled) == offsetof(WlrSource, cancelled));
// With a single event in the table, equal size already fixes its place.
static_assert(sizeof(DataControlProtocol::OfferEvents) ==
                  sizeof(ext_data_control_offer_v1_listener) &&
              sizeof(DataControlProtocol::OfferEvents) ==
                  sizeof(zwlr_data_control_offer_v1_listener));

// A listener is a table of functions, as the generated ones are.
template <typename Events>
void addListener(wl_proxy* proxy, const Events& events, void* data) {
    // libwayland keeps the pointer and does not copy the table, so `events` must live as long as
    // the proxy, and `data` as long as events can arrive. The const_cast only meets the C
    // signature; the table is not written to.
    wl_proxy_add_listener(proxy, reinterpret_cast<void (**)(void)>(const_cast<Events*>(&events)),
                          data);
}

} // namespace

// All three arguments have the same type, so a swapped pair would still compile: the order is
// manager, device, source.
const DataControlProtocol DataControlProtocol::standard{ext_data_control_manager_v1_interface,
                                                        ext_data_control_device_v1_interface,
                                                        ext_data_control_source_v1_interface};
const DataControlProtocol DataControlProtocol::wlroots{zwlr_data_control_manager_v1_interface,
                                                       zwlr_data_control_device_v1_interface,
                                                       zwlr_data_control_source_v1_interface};

wl_proxy* DataControlProtocol::createSource(wl_proxy* manager) const {
    // The null holds the place of the new object's id, which libwayland fills in. The new proxy
    // takes the manager's version and the interface given here, by which its later events are
    // decoded.
    return wl_proxy_marshal_flags(manager, createSourceRequest, &m_source,
                                  wl_proxy_get_version(manager), 0, nullptr);
}

wl_proxy* DataControlProtocol::getDevice(wl_proxy* manager, wl_seat* seat) const {
    // The arguments follow the request's signature: first the place of the new id, then the seat.
    return wl_proxy_marshal_flags(manager, getDeviceRequest, &m_device,
                                  wl_proxy_get_version(manager), 0, nullptr, seat);
}

void DataControlProtocol::destroyManager(wl_proxy* manager) {
    // The flag destroys the proxy together with sending the request, so the pointer must not be
    // used after this call. The other destroy functions work the same way.
    wl_proxy_marshal_flags(manager, destroyManagerRequest, nullptr, wl_proxy_get_version(manager),
                           WL_MARSHAL_FLAG_DESTROY);
}

void DataControlProtocol::setSelection(wl_proxy* device, wl_proxy* source) {
    // A null source clears the selection. The protocols let a source be set only once, so each new
    // content needs a source of its own.
    wl_proxy_marshal_flags(device, setSelectionRequest, nullptr, wl_proxy_get_version(device), 0,
                           source);
}

void DataControlProtocol::destroyDevice(wl_proxy* device) {
    wl_proxy_marshal_flags(device, destroyDeviceRequest, nullptr, wl_proxy_get_version(device),
                           WL_MARSHAL_FLAG_DESTROY);
}

void DataControlProtocol::offer(wl_proxy* source, const char* type) {
    // Called once per type, and before setSelection(): offering a type on a source already set is
    // a protocol error.
    wl_proxy_marshal_flags(source, offerRequest, nullptr, wl_proxy_get_version(source), 0, type);
}

void DataControlProtocol::destroySource(wl_proxy* source) {
    wl_proxy_marshal_flags(source, destroySourceRequest, nullptr, wl_proxy_get_version(source),
                           WL_MARSHAL_FLAG_DESTROY);
}

void DataControlProtocol::receive(wl_proxy* offer, const char* type, int32_t fd) {
    // libwayland sends a duplicate of the descriptor, so the caller still owns `fd`. A caller
    // reading from a pipe has to close its own write end, or it never sees the end of the data.
    // The request is only queued until the display is flushed.
    wl_proxy_marshal_flags(offer, receiveRequest, nullptr, wl_proxy_get_version(offer), 0, type,
                           fd);
}

void DataControlProtocol::destroyOffer(wl_proxy* offer) {
    wl_proxy_marshal_flags(offer, destroyOfferRequest, nullptr, wl_proxy_get_version(offer),
                           WL_MARSHAL_FLAG_DESTROY);
}

void DataControlProtocol::listen(wl_proxy* device, const DeviceEvents& events, void* data) {
    addListener(device, events, data);
}

void DataControlProtocol::listen(wl_proxy* source, const SourceEvents& events, void* data) {
    addListener(source, events, data);
}

void DataControlProtocol::listen(wl_proxy* offer, const OfferEvents& events, void* data) {
    // Belongs in the dataOffer handler: the offer's types follow right after that event, and
    // libwayland drops events for a proxy without a listener.
    addListener(offer, events, data);
}

} // namespace platform

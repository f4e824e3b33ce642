/*
 * Runs a small Wayland server on its own thread, so that clipboard code can be tested as its
 * client. Client requests come in through the function tables built from Handlers, change the one
 * selection and are answered with events to the bound devices. The public methods that touch the
 * selection hand a function to call, which wakes the server's loop through an eventfd and blocks
 * until the function has run there. That leaves the call list and the change count as the state
 * shared between threads, both under m_lock. The count also ties each offer to the selection it
 * was made for.
 */
#include "TestCompositor.h"

#include "ext-data-control-v1-server-protocol.h"
#include "wlr-data-control-unstable-v1-server-protocol.h"

#include <wayland-server.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

// The objects of one protocol. The two protocols number their requests and events alike, so
// the same handlers serve both and the standard protocol's functions post the events of both.
struct ProtocolObjects {
    const wl_interface* manager;
    const wl_interface* device;
    const wl_interface* source;
    const wl_interface* offer;
    // The request tables are untyped because wl_resource_set_implementation takes them so; each
    // has to belong to the interface in the matching field above.
    const void* managerRequests;
    const void* deviceRequests;
    const void* sourceRequests;
    const void* offerRequests;
};

// User data of a manager resource. Sources and devices created through the manager take their
// protocol from here.
struct TestCompositor::Binding {
    TestCompositor* compositor;
    const ProtocolObjects* protocol;
};

// Belongs to its resource: sourceDestroyed deletes it, whether the client destroys the source or
// goes away.
struct TestCompositor::Source {
    TestCompositor* compositor;
    wl_resource* resource;
    QList<QByteArray> types;
};

struct TestCompositor::Device {
    TestCompositor* compositor;
    const ProtocolObjects* protocol;
    wl_resource* resource;
};

// An offer made to a device, for the selection of that change only, or for the primary
// selection.
struct TestCompositor::Offer {
    TestCompositor* compositor;
    // The value of m_changes when the offer was made. An offer made at 3 is out of date once the
    // count is 4.
    int change;
    bool primary;
};

namespace {
// What the primary selection always holds, never the clipboard's text.
constexpr char primaryText[] = "the primary selection";
} // namespace

// Being nested, these functions may use the compositor's private members; being static, they fit
// libwayland's C tables and find their object through the resource's user data. They run on the
// compositor's thread, or on the destructor's once that thread has been joined.
struct TestCompositor::Handlers {
    static void destroy(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

    static void createSource(wl_client* client, wl_resource* manager, uint32_t id) {
        auto* binding = static_cast<Binding*>(wl_resource_get_user_data(manager));
        wl_resource* resource = wl_resource_create(client, binding->protocol->source,
                                                   wl_resource_get_version(manager), id);
        auto* source = new Source{binding->compositor, resource, {}};
        wl_resource_set_implementation(resource, binding->protocol->sourceRequests, source,
                                       sourceDestroyed);
    }
    static void getDevice(wl_client* client, wl_resource* manager, uint32_t id, wl_resource*) {
        auto* binding = static_cast<Binding*>(wl_resource_get_user_data(manager));
        wl_resource* resource = wl_resource_create(client, binding->protocol->device,
                                                   wl_resource_get_version(manager), id);
        auto* device = new Device{binding->compositor, binding->protocol, resource};
        wl_resource_set_implementation(resource, binding->protocol->deviceRequests, device,
                                       deviceDestroyed);
        binding->compositor->m_devices.push_back(device);
        // A client that binds late learns of the present selection at once, not at the next
        // change.
        binding->compositor->announceSelection(device);
    }

    static void setSelection(wl_client*, wl_resource* device, wl_resource* source) {
        auto* compositor = static_cast<Device*>(wl_resource_get_user_data(device))->compositor;
        compositor->changeSelection(
            source != nullptr ? static_cast<Source*>(wl_resource_get_user_data(source)) : nullptr,
            {});
    }
    // The primary selection is not the program's concern.
    static void setPrimarySelection(wl_client*, wl_resource*, wl_resource*) {}
    static void deviceDestroyed(wl_resource* resource) {
        auto* device = static_cast<Device*>(wl_resource_get_user_data(resource));
        auto& devices = device->compositor->m_devices;
        // changeSelection walks this list, so the pointer has to leave it before the device is
        // deleted.
        devices.erase(std::find(devices.begin(), devices.end(), device));
        delete device;
    }

    static void offer(wl_client*, wl_resource* resource, const char* type) {
        static_cast<Source*>(wl_resource_get_user_data(resource))->types.append(type);
    }
    static void sourceDestroyed(wl_resource* resource) {
        auto* source = static_cast<Source*>(wl_resource_get_user_data(resource));
        TestCompositor* compositor = source->compositor;
        if (compositor->m_source == source) {
            // Cleared first, so that changeSelection doesn't send a cancelled event to the
            // resource that is being destroyed.
            compositor->m_source = nullptr;
            compositor->changeSelection(nullptr, {});
        }
        delete source;
    }

    static void receive(wl_client*, wl_resource* resource, const char* type, int32_t fd) {
        const auto* offer = static_cast<Offer*>(wl_resource_get_user_data(resource));
        // This function owns fd, and each path through it ends in a close, here or in askOwner.
        // The minus one leaves out the terminating NUL: 21 of the array's 22 bytes are written. An
        // out-of-date offer gets no bytes, just the end of the file.
        if (offer->primary && ::write(fd, primaryText, sizeof primaryText - 1) < 0)
            std::abort();
        // Only an offer of the selection as it stands is passed on to its owner.
        if (!offer->primary && offer->change == offer->compositor->m_changes)
            offer->compositor->askOwner(type, fd);
        else
            ::close(fd);
    }
    static void offerDestroyed(wl_resource* resource) {
        delete static_cast<Offer*>(wl_resource_get_user_data(resource));
    }

    static void bindManager(wl_client* client, void* data, uint32_t version, uint32_t id) {
        auto* binding = static_cast<Binding*>(data);
        wl_resource* resource =
            wl_resource_create(client, binding->protocol->manager, static_cast<int>(version), id);
        wl_resource_set_implementation(resource, binding->protocol->managerRequests, binding,
                                       nullptr);
        binding->compositor->m_bound.append(binding->protocol->manager->name);
    }
    static void bindSeat(wl_client* client, void*, uint32_t version, uint32_t id) {
        // Clients need a seat to name when they ask for a device; getDevice ignores which one. No
        // requests on it are handled.
        wl_resource* resource =
            wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
        wl_resource_set_implementation(resource, nullptr, nullptr, nullptr);
    }

    static int woken(int, uint32_t, void* data) {
        static_cast<TestCompositor*>(data)->runCalls();
        return 0;
    }
};

namespace {

using H = TestCompositor::Handlers;

// The word struct is needed, since the generated header also declares an object of this name.
// Entries follow the protocol's order of requests.
const struct ext_data_control_manager_v1_interface standardManager {
    H::createSource, H::getDevice, H::destroy
};
// setSelection and setPrimarySelection have the same signature, so the compiler would not notice
// if they were swapped.
const struct ext_data_control_device_v1_interface standardDevice {
    H::setSelection, H::destroy, H::setPrimarySelection
};
const struct ext_data_control_source_v1_interface standardSource { H::offer, H::destroy };
const struct ext_data_control_offer_v1_interface standardOffer { H::receive, H::destroy };
const ProtocolObjects standard{&ext_data_control_manager_v1_interface,
                               &ext_data_control_device_v1_interface,
                               &ext_data_control_source_v1_interface,
                               &ext_data_control_offer_v1_interface,
                               &standardManager,
                               &standardDevice,
                               &standardSource,
                               &standardOffer};

const struct zwlr_data_control_manager_v1_interface wlrootsManager {
    H::createSource, H::getDevice, H::destroy
};
const struct zwlr_data_control_device_v1_interface wlrootsDevice {
    H::setSelection, H::destroy, H::setPrimarySelection
};
const struct zwlr_data_control_source_v1_interface wlrootsSource { H::offer, H::destroy };
const struct zwlr_data_control_offer_v1_interface wlrootsOffer { H::receive, H::destroy };
const ProtocolObjects wlroots{&zwlr_data_control_manager_v1_interface,
                              &zwlr_data_control_device_v1_interface,
                              &zwlr_data_control_source_v1_interface,
                              &zwlr_data_control_offer_v1_interface,
                              &wlrootsManager,
                              &wlrootsDevice,
                              &wlrootsSource,
                              &wlrootsOffer};

} // namespace

TestCompositor::TestCompositor(int protocols)
    : m_display(wl_display_create())
    , m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    const char* name = wl_display_add_socket_auto(m_display);
    if (name == nullptr)
        throw std::runtime_error("no socket for the test compositor");
    m_socketName = name;
    m_wakeSource = wl_event_loop_add_fd(wl_display_get_event_loop(m_display), m_wake,
                                        WL_EVENT_READABLE, Handlers::woken, this);
    wl_global_create(m_display, &wl_seat_interface, 1, nullptr, Handlers::bindSeat);
    for (const auto& [flag, objects] : {std::pair{Standard, &standard}, {Wlroots, &wlroots}}) {
        // protocols is a bit mask: 1 offers the wlroots manager, 2 the standard one, 3 both.
        if ((protocols & flag) == 0)
            continue;
        // libwayland keeps the raw pointer as the global's data, so each binding is allocated
        // separately and stays put when the vector grows.
        auto& binding = m_bindings.emplace_back(std::make_unique<Binding>(Binding{this, objects}));
        wl_global_create(m_display, objects->manager, objects->manager->version, binding.get(),
                         Handlers::bindManager);
    }
    // Started last, so the setup above needs no locking.
    m_thread = std::thread([this] { wl_display_run(m_display); });
}

TestCompositor::~TestCompositor() {
    // Run inside the loop, so that wl_display_run returns after this round and the join can end.
    call([this] { wl_display_terminate(m_display); });
    m_thread.join();
    // The list isn't cleared, but it holds pipes only while m_source is null. A source destroyed
    // with its client below therefore finds it empty when it changes the selection, and nothing is
    // closed twice.
    for (const int fd : m_unanswered)
        ::close(fd);
    // Runs the destroy handlers of sources, devices and offers, which still use this object and
    // the display.
    wl_display_destroy_clients(m_display);
    wl_event_source_remove(m_wakeSource);
    wl_display_destroy(m_display);
    ::close(m_wake);
}

// Must not be called on the compositor's own thread, which would then wait for itself. The
// function and the promise are captured by reference; the wait at the end keeps them alive until
// they have been used.
void TestCompositor::call(std::function<void()> function) {
    std::promise<void> done;
    {
        const std::lock_guard lock(m_lock);
        m_calls.emplace_back([&] {
            function();
            done.set_value();
        });
    }
    const uint64_t one = 1;
    if (::write(m_wake, &one, sizeof one) != sizeof one)
        std::abort();
    done.get_future().wait();
}

void TestCompositor::runCalls() {
    uint64_t count;
    // One read resets the counter, however many writes it adds up: two callers writing 1 each give
    // 2, and the swap below takes both calls.
    if (::read(m_wake, &count, sizeof count) < 0)
        return;
    std::vector<std::function<void()>> calls;
    {
        const std::lock_guard lock(m_lock);
        calls.swap(m_calls);
    }
    // Run without the lock, because changeSelection takes m_lock itself and a std::mutex can't be
    // locked twice by one thread.
    for (const auto& run : calls)
        run();
}

QList<QByteArray> TestCompositor::boundManagers() {
    QList<QByteArray> bound;
    call([&] { bound = m_bound; });
    return bound;
}

bool TestCompositor::waitForChanges(int changes) {
    std::unique_lock lock(m_lock);
    // The count runs from construction, not from this call, and includes the compositor's own
    // selections: one held selection and then one client's copy make 2. The result is false after
    // five seconds.
    return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_changes >= changes; });
}

void TestCompositor::holdSelection(Typed typed) {
    call([&] { changeSelection(nullptr, std::move(typed)); });
}

void TestCompositor::holdSilentSelection(Typed typed) {
    call([&] {
        changeSelection(nullptr, std::move(typed));
        // Set after changeSelection, which resets it, and within the same call, so no request can
        // come between.
        m_ownSilent = true;
    });
}

int TestCompositor::receive(const QByteArray& type) {
    int readEnd = -1;
    call([&] {
        int ends[2];
        if ((m_source == nullptr && m_own.empty()) || pipe2(ends, O_CLOEXEC) != 0)
            return;
        // askOwner takes over the write end; the caller of receive has to close the read end.
        askOwner(type.constData(), ends[1]);
        readEnd = ends[0];
    });
    return readEnd;
}

// A client's source is sent the request; the compositor's own selection is written at once.
void TestCompositor::askOwner(const char* type, int fd) {
    // libwayland duplicates the descriptor when it queues the event, so the close below leaves the
    // client's copy open.
    if (m_source != nullptr)
        ext_data_control_source_v1_send_send(m_source->resource, type, fd);
    // Empty while a client's source is the selection. The bytes have to fit the pipe's buffer,
    // since in receive the reader is still waiting for this function to return. A type not held
    // writes nothing.
    for (const auto& [ownType, bytes] : m_own) {
        if (ownType == type && ::write(fd, bytes.constData(), bytes.size()) != bytes.size())
            std::abort();
    }
    if (m_source == nullptr && m_ownSilent)
        m_unanswered.push_back(fd);
    else
        ::close(fd);
}

QList<QByteArray> TestCompositor::selectionTypes() {
    QList<QByteArray> types;
    call([&] { types = typesOffered(); });
    return types;
}

QList<QByteArray> TestCompositor::typesOffered() const {
    if (m_source != nullptr)
        return m_source->types;
    QList<QByteArray> types;
    for (const auto& [type, bytes] : m_own)
        types.append(type);
    return types;
}

void TestCompositor::changeSelection(Source* source, Typed own) {
    // Setting the same source again cancels nothing, but still counts as a change.
    if (m_source != nullptr && m_source != source)
        ext_data_control_source_v1_send_cancelled(m_source->resource);
    m_source = source;
    m_own = std::move(own);
    m_ownSilent = false;
    for (const int fd : m_unanswered)
        ::close(fd);
    m_unanswered.clear();
    {
        // Raised before the devices are told, so that the new offers carry the new number; with
        // the old one, receive would turn them away. The lock is for waitForChanges, as no other
        // thread writes the count.
        const std::lock_guard lock(m_lock);
        ++m_changes;
    }
    m_changed.notify_all();
    for (Device* device : m_devices)
        announceSelection(device);
}

void TestCompositor::announceSelection(Device* device) {
    const QList<QByteArray> types = typesOffered();
    // makeOffer is an argument here, so its events go out first and the client knows the offer
    // before it is named as the selection. With no types, null tells the client that the selection
    // is empty.
    ext_data_control_device_v1_send_selection(
        device->resource, types.isEmpty() ? nullptr : makeOffer(device, types, false));
    // The standard protocol reports the primary selection too, with offers of its own.
    if (device->protocol == &standard) {
        ext_data_control_device_v1_send_primary_selection(
            device->resource, makeOffer(device, {"text/plain;charset=utf-8"}, true));
    }
}

wl_resource* TestCompositor::makeOffer(Device* device, const QList<QByteArray>& types,
                                       bool primary) {
    // The id 0 lets libwayland choose one on the server's side.
    wl_resource* resource =
        wl_resource_create(wl_resource_get_client(device->resource), device->protocol->offer,
                           wl_resource_get_version(device->resource), 0);
    wl_resource_set_implementation(resource, device->protocol->offerRequests,
                                   new Offer{this, m_changes, primary}, Handlers::offerDestroyed);
    // Introduces the offer to the client; the type events that follow refer to it.
    ext_data_control_device_v1_send_data_offer(device->resource, resource);
    for (const QByteArray& type : types)
        ext_data_control_offer_v1_send_offer(resource, type.constData());
    return resource;
}

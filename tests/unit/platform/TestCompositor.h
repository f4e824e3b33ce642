#pragma once

#include <QByteArray>
#include <QList>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

struct wl_client;
struct wl_display;
struct wl_event_source;
struct wl_interface;
struct wl_resource;

// A Wayland compositor of the tests' own, on a thread of its own: one seat, and the clipboard
// through one data-control protocol or both. A source's types are offered to every device, a
// receive is passed on to the source as a send, and a new selection cancels the source it
// replaces; the standard protocol's devices are told of a primary selection besides, which
// holds a text of its own. It can also hold a selection itself, as another program's copy, and ask
// the owner of the selection for it as any type. Its socket lives in XDG_RUNTIME_DIR.
class TestCompositor {
public:
    enum Protocol { Wlroots = 1, Standard = 2 };
    using Typed = std::vector<std::pair<QByteArray, QByteArray>>;

    explicit TestCompositor(int protocols);
    ~TestCompositor();
    TestCompositor(const TestCompositor&) = delete;
    TestCompositor& operator=(const TestCompositor&) = delete;

    // The name for WAYLAND_DISPLAY.
    QByteArray socketName() const { return m_socketName; }
    // The names of the manager interfaces that clients bound.
    QList<QByteArray> boundManagers();

    // Each change of the selection counts one; waits for the count to reach `changes`, without
    // running the caller's event loop.
    bool waitForChanges(int changes);
    // Makes the selection one of the compositor's own: each type with its bytes.
    void holdSelection(Typed typed);
    // The same, as an owner that hangs: it writes the type's bytes and then keeps the pipe
    // open without writing more, until the selection changes.
    void holdSilentSelection(Typed typed);
    // The read end of a pipe that the selection's owner is asked to write the selection into
    // as the type; -1 with no selection.
    int receive(const QByteArray& type);
    // The types the selection is offered as.
    QList<QByteArray> selectionTypes();

    struct Binding;
    struct Source;
    struct Device;
    struct Offer;
    struct Handlers;

private:
    // Runs the function on the compositor's thread and waits for it.
    void call(std::function<void()> function);
    void runCalls();

    void askOwner(const char* type, int fd);
    void changeSelection(Source* source, Typed own);
    void announceSelection(Device* device);
    wl_resource* makeOffer(Device* device, const QList<QByteArray>& types, bool primary);
    QList<QByteArray> typesOffered() const;

    wl_display* m_display;
    QByteArray m_socketName;
    int m_wake;
    wl_event_source* m_wakeSource;
    std::vector<std::unique_ptr<Binding>> m_bindings;
    std::vector<Device*> m_devices;
    QList<QByteArray> m_bound;

    // The selection: a client's source, or types the compositor holds itself.
    Source* m_source = nullptr;
    Typed m_own;
    bool m_ownSilent = false;
    // The pipes a silent selection keeps open.
    std::vector<int> m_unanswered;

    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_changes = 0;
    std::vector<std::function<void()>> m_calls;
    std::thread m_thread;
};

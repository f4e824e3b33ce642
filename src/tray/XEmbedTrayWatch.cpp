#include "XEmbedTrayWatch.h"

#include "x11/Atoms.h"
#include "x11/XcbPointer.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstdlib>
#include <string>
#include <vector>

namespace tray {

using x11::XcbPointer;

namespace {

// The screen that DISPLAY names, where the application's windows and its tray are.
int screenNumber() {
    int screen = 0;
    char* host = nullptr;
    int display = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen) == 0)
        return 0;
    std::free(host);
    return screen;
}

} // namespace

XEmbedTrayWatch::XEmbedTrayWatch(xcb_connection_t* connection, QObject* parent)
    : TrayWatch(parent)
    , m_connection(connection) {
    // Both in one round trip.
    const std::vector<xcb_atom_t> atoms = x11::internAtoms(
        connection, {"_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber()), "MANAGER"});
    m_selection = atoms[0];
    m_manager = atoms[1];
    // Qt listens on the root window for the structure events that carry MANAGER messages.
    QCoreApplication::instance()->installNativeEventFilter(this);
    followOwner();
}

XEmbedTrayWatch::~XEmbedTrayWatch() {
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool XEmbedTrayWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || m_selection == XCB_NONE)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7f) {
    case XCB_CLIENT_MESSAGE: {
        const auto* manager = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (manager->type == m_manager && manager->format == 32 &&
            manager->data.data32[1] == m_selection)
            scheduleFollowing();
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        if (m_owner != XCB_NONE && destroyed->window == m_owner) {
            m_owner = XCB_NONE;
            scheduleFollowing();
        }
        break;
    }
    default:
        break;
    }
    // Qt reads the same events for its own tray icon.
    return false;
}

// Not from within the filter: Qt handles the event after it, and only then answers for the
// new tray.
void XEmbedTrayWatch::scheduleFollowing() {
    if (m_followPending)
        return;
    m_followPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_followPending = false;
            followOwner();
            Q_EMIT changed();
        },
        Qt::QueuedConnection);
}

void XEmbedTrayWatch::followOwner() {
    if (m_selection == XCB_NONE)
        return;
    const XcbPointer<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, m_selection), nullptr));
    const xcb_window_t owner = reply ? reply->owner : XCB_NONE;
    if (owner == m_owner || owner == XCB_NONE) {
        m_owner = owner;
        return;
    }
    // The owner is another program's window: this mask is this connection's own on it, the
    // same that Qt asks for when it looks at the tray.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    const XcbPointer<xcb_generic_error_t> gone(xcb_request_check(
        m_connection,
        xcb_change_window_attributes_checked(m_connection, owner, XCB_CW_EVENT_MASK, &mask)));
    if (gone) {
        // Destroyed before it could be listened to: that tray is gone already.
        m_owner = XCB_NONE;
        scheduleFollowing();
        return;
    }
    m_owner = owner;
}

} // namespace tray

#pragma once

#include "TrayWatch.h"

#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

namespace tray {

// The XEmbed tray as the system tray protocol announces it: a new tray takes the
// _NET_SYSTEM_TRAY_S<n> selection and says so with a MANAGER message on the root window, and a
// tray that goes destroys the window that owns the selection. Both arrive through the
// application's native event filter on the connection the application itself reads.
class XEmbedTrayWatch : public TrayWatch, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // The connection must be the application's own, and the object must not outlive it.
    explicit XEmbedTrayWatch(xcb_connection_t* connection, QObject* parent = nullptr);
    ~XEmbedTrayWatch() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void scheduleFollowing();
    void followOwner();

    xcb_connection_t* m_connection;
    xcb_atom_t m_selection = XCB_NONE;
    xcb_atom_t m_manager = XCB_NONE;
    // The selection owner whose destruction is listened for.
    xcb_window_t m_owner = XCB_NONE;
    bool m_followPending = false;
};

} // namespace tray

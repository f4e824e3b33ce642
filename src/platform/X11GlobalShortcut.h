#pragma once

#include "GlobalShortcut.h"
#include "X11KeyGrab.h"
#include "X11Keyboard.h"

#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

namespace platform {

// The combination as a passive key grab on the root window of an X11 display. Its presses
// arrive through the application's native event filter on the connection the application
// itself reads, and are handed on from the event loop.
class X11GlobalShortcut : public GlobalShortcut, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // The connection must be the application's own, since only its events pass the filter,
    // and the object must not outlive it.
    X11GlobalShortcut(xcb_connection_t* connection, QKeyCombination keys,
                      QObject* parent = nullptr);
    ~X11GlobalShortcut() override;

    bool registerShortcut() override;
    void unregisterShortcut() override;
    bool isRegistered() const override;
    QString description() const override { return QStringLiteral("an X11 key grab"); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    bool grab();
    std::vector<xcb_keycode_t> keysOfSymbol() const;
    std::vector<uint16_t> lockBits() const;
    void scheduleRegrab();
    void regrab();

    X11Keyboard m_keyboard;
    X11KeyGrab m_grab;
    // XCB_NO_SYMBOL when the combination cannot be had on X11 at all.
    xcb_keysym_t m_symbol;
    xcb_keycode_t m_physicalKey;
    uint16_t m_mask;
    uint8_t m_xkbFirstEvent = 0;
    bool m_registered = false;
    bool m_regrabPending = false;
};

} // namespace platform

#pragma once

#include "HotKey.h"
#include "X11KeyGrab.h"
#include "X11Keyboard.h"

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <memory>
#include <vector>

namespace platform {

// The system-wide hot keys of an X11 session: each one is a key grab on the root window;
// its presses arrive through the application's native event filter and are posted to the
// registered window as WM_HOTKEY, one message for each press, key repeat included.
class X11HotKeys : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // The application's hot keys; nullptr when the application does not run on X11.
    static X11HotKeys* instance();

    bool add(QWidget* window, int id, UINT modifiers, UINT vk);
    bool remove(QWidget* window, int id);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct HotKey {
        QWidget* window;
        int id;
        UINT modifiers;
        UINT vk;
        xcb_keysym_t symbol;
        uint16_t mask;
        std::unique_ptr<X11KeyGrab> grab;
    };

    X11HotKeys(xcb_connection_t* connection, QObject* parent);

    bool grab(HotKey& key);
    std::vector<uint16_t> lockBits(uint16_t modifiers) const;
    void scheduleRegrab();
    void regrab();
    void windowDestroyed(QObject* window);

    xcb_connection_t* m_connection;
    X11Keyboard m_keyboard;
    std::vector<HotKey> m_keys;
    uint8_t m_xkbFirstEvent = 0;
    bool m_regrabPending = false;
};

} // namespace platform

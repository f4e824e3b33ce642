#include "X11HotKeys.h"

#include "XcbPointer.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

constexpr xcb_keysym_t XK_0 = 0x0030;
constexpr xcb_keysym_t XK_a = 0x0061;
constexpr xcb_keysym_t XK_Num_Lock = 0xff7f;
constexpr xcb_keysym_t XK_Scroll_Lock = 0xff14;

// The modifiers a hot key is told by; the lock modifiers and the rest are ignored.
constexpr uint16_t significantModifiers =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// The XKB event kinds that say the keyboard mapping changed.
constexpr uint8_t xkbNewKeyboardNotify = 0;
constexpr uint8_t xkbMapNotify = 1;

// Letters map to their lower-case symbol, which the key produces without Shift.
xcb_keysym_t symbolOf(UINT vk) {
    if (vk >= 0x41 && vk <= 0x5A)
        return XK_a + (vk - 0x41);
    if (vk >= 0x30 && vk <= 0x39)
        return XK_0 + (vk - 0x30);
    return XCB_NO_SYMBOL;
}

uint16_t maskOf(UINT modifiers) {
    uint16_t mask = 0;
    if (modifiers & MOD_ALT)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & MOD_CONTROL)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & MOD_SHIFT)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & MOD_WIN)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

xcb_window_t rootOf(xcb_connection_t* connection, QWidget* window) {
    const auto id = static_cast<xcb_window_t>(window->winId());
    XcbPointer<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, id), nullptr));
    if (tree)
        return tree->root;
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

uint8_t xkbFirstEvent(xcb_connection_t* connection) {
    static const char name[] = "XKEYBOARD";
    XcbPointer<xcb_query_extension_reply_t> reply(xcb_query_extension_reply(
        connection, xcb_query_extension(connection, std::strlen(name), name), nullptr));
    return reply && reply->present ? reply->first_event : 0;
}

} // namespace

X11HotKeys* X11HotKeys::instance() {
    static QPointer<X11HotKeys> hotKeys;
    if (hotKeys)
        return hotKeys;
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr)
        return nullptr;
    hotKeys = new X11HotKeys(x11->connection(), qGuiApp);
    return hotKeys;
}

X11HotKeys::X11HotKeys(xcb_connection_t* connection, QObject* parent)
    : QObject(parent)
    , m_connection(connection)
    , m_keyboard(connection)
    , m_xkbFirstEvent(xkbFirstEvent(connection)) {
    QCoreApplication::instance()->installNativeEventFilter(this);
}

bool X11HotKeys::add(QWidget* window, int id, UINT modifiers, UINT vk) {
    const xcb_keysym_t symbol = symbolOf(vk);
    const uint16_t mask = maskOf(modifiers);
    if (window == nullptr || symbol == XCB_NO_SYMBOL)
        return false;
    // An identifier is taken once per window, a combination once in all.
    for (const HotKey& key : m_keys) {
        if ((key.window == window && key.id == id) || (key.symbol == symbol && key.mask == mask))
            return false;
    }
    HotKey key{window,
               id,
               modifiers,
               vk,
               symbol,
               mask,
               std::make_unique<X11KeyGrab>(m_connection, rootOf(m_connection, window))};
    if (!grab(key))
        return false;
    connect(window, &QObject::destroyed, this, &X11HotKeys::windowDestroyed, Qt::UniqueConnection);
    m_keys.push_back(std::move(key));
    return true;
}

bool X11HotKeys::remove(QWidget* window, int id) {
    const auto found = std::find_if(m_keys.begin(), m_keys.end(), [&](const HotKey& key) {
        return key.window == window && key.id == id;
    });
    if (found == m_keys.end())
        return false;
    found->grab->release();
    m_keys.erase(found);
    return true;
}

bool X11HotKeys::grab(HotKey& key) {
    return key.grab->grab(m_keyboard.keycodes(key.symbol), key.mask, lockBits(key.mask));
}

// Caps Lock always has its own bit; Num Lock and Scroll Lock have whichever bit the
// modifier mapping gives their keys, if any.
std::vector<uint16_t> X11HotKeys::lockBits(uint16_t modifiers) const {
    std::vector<uint16_t> bits{XCB_MOD_MASK_LOCK};
    for (const xcb_keysym_t lock : {XK_Num_Lock, XK_Scroll_Lock}) {
        const uint16_t bit = m_keyboard.modifierMask(lock);
        if (bit != 0 && (bit & (modifiers | significantModifiers)) == 0 &&
            std::find(bits.begin(), bits.end(), bit) == bits.end())
            bits.push_back(bit);
    }
    return bits;
}

bool X11HotKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_KEY_PRESS) {
        const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
        const auto modifiers = static_cast<uint16_t>(press->state & significantModifiers);
        for (const HotKey& key : m_keys) {
            if (key.grab->matches(press->detail, modifiers)) {
                // The window's handler runs from the event loop, never inside this filter.
                PostMessage(key.window, WM_HOTKEY, static_cast<WPARAM>(key.id),
                            static_cast<LPARAM>((key.vk << 16) | key.modifiers));
                return true;
            }
        }
    } else if (type == XCB_MAPPING_NOTIFY) {
        const auto* mapping = reinterpret_cast<const xcb_mapping_notify_event_t*>(event);
        if (mapping->request != XCB_MAPPING_POINTER)
            scheduleRegrab();
    } else if (m_xkbFirstEvent != 0 && type == m_xkbFirstEvent) {
        // An XKB event carries its kind in the second byte.
        const uint8_t kind = reinterpret_cast<const uint8_t*>(event)[1];
        if (kind == xkbNewKeyboardNotify || kind == xkbMapNotify)
            scheduleRegrab();
    }
    return false;
}

// A mapping change arrives as several events at once; the keys are grabbed anew once.
void X11HotKeys::scheduleRegrab() {
    if (m_regrabPending || m_keys.empty())
        return;
    m_regrabPending = true;
    QMetaObject::invokeMethod(this, &X11HotKeys::regrab, Qt::QueuedConnection);
}

// A key whose combination another client took meanwhile stays registered without a grab.
void X11HotKeys::regrab() {
    m_regrabPending = false;
    m_keyboard.reload();
    for (HotKey& key : m_keys)
        grab(key);
}

void X11HotKeys::windowDestroyed(QObject* window) {
    std::erase_if(m_keys, [window](HotKey& key) {
        if (key.window != window)
            return false;
        key.grab->release();
        return true;
    });
}

} // namespace platform

#include "X11GlobalShortcut.h"

#include "x11/XcbPointer.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace platform {

using x11::XcbPointer;

namespace {

constexpr xcb_keysym_t XK_0 = 0x0030;
constexpr xcb_keysym_t XK_a = 0x0061;
constexpr xcb_keysym_t XK_Num_Lock = 0xff7f;
constexpr xcb_keysym_t XK_Scroll_Lock = 0xff14;

// The modifiers a press is told by; the lock modifiers and the rest are ignored.
constexpr uint16_t significantModifiers =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// The XKB event kinds that say the keyboard mapping changed.
constexpr uint8_t xkbNewKeyboardNotify = 0;
constexpr uint8_t xkbMapNotify = 1;

constexpr std::string_view xkbExtension = "XKEYBOARD";

// Letters map to their lower-case symbol, which the key produces without Shift.
xcb_keysym_t symbolOf(Qt::Key key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return XK_a + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return XK_0 + (key - Qt::Key_0);
    return XCB_NO_SYMBOL;
}

// The keycode of the key that carries the letter or digit on a US keyboard. X servers on
// Linux number the main block alike whether their keycodes are evdev's or the older ones.
xcb_keycode_t physicalKeyOf(Qt::Key key) {
    struct Row {
        std::string_view keys;
        xcb_keycode_t first;
    };
    constexpr Row rows[] = {
        {"1234567890", 10}, {"qwertyuiop", 24}, {"asdfghjkl", 38}, {"zxcvbnm", 52}};
    const xcb_keysym_t symbol = symbolOf(key);
    if (symbol == XCB_NO_SYMBOL)
        return 0;
    for (const Row& row : rows) {
        const std::size_t at = row.keys.find(static_cast<char>(symbol));
        if (at != std::string_view::npos)
            return static_cast<xcb_keycode_t>(row.first + at);
    }
    return 0;
}

std::optional<uint16_t> maskOf(Qt::KeyboardModifiers modifiers) {
    constexpr Qt::KeyboardModifiers known =
        Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (modifiers & ~known)
        return std::nullopt;
    uint16_t mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & Qt::MetaModifier)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

// The root window of the screen that DISPLAY names, where the application's windows are.
xcb_window_t rootOf(xcb_connection_t* connection) {
    int screen = 0;
    char* host = nullptr;
    int display = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen) != 0)
        std::free(host);
    xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen && roots.rem > 1; ++i)
        xcb_screen_next(&roots);
    return roots.data->root;
}

uint8_t xkbFirstEvent(xcb_connection_t* connection) {
    XcbPointer<xcb_query_extension_reply_t> reply(xcb_query_extension_reply(
        connection,
        xcb_query_extension(connection, static_cast<uint16_t>(xkbExtension.size()),
                            xkbExtension.data()),
        nullptr));
    return reply && reply->present ? reply->first_event : 0;
}

} // namespace

X11GlobalShortcut::X11GlobalShortcut(xcb_connection_t* connection, QKeyCombination keys,
                                     QObject* parent)
    : GlobalShortcut(parent)
    , m_keyboard(connection)
    , m_grab(connection, rootOf(connection))
    , m_symbol(maskOf(keys.keyboardModifiers()) ? symbolOf(keys.key()) : XCB_NO_SYMBOL)
    , m_physicalKey(physicalKeyOf(keys.key()))
    , m_mask(maskOf(keys.keyboardModifiers()).value_or(0))
    , m_xkbFirstEvent(xkbFirstEvent(connection)) {
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11GlobalShortcut::~X11GlobalShortcut() {
    X11GlobalShortcut::unregisterShortcut();
}

bool X11GlobalShortcut::registerShortcut() {
    if (m_registered)
        return true;
    if (m_symbol == XCB_NO_SYMBOL)
        return false;
    m_registered = grab();
    return m_registered;
}

void X11GlobalShortcut::unregisterShortcut() {
    if (!m_registered)
        return;
    m_registered = false;
    m_grab.release();
}

bool X11GlobalShortcut::isRegistered() const {
    return m_registered;
}

bool X11GlobalShortcut::grab() {
    return m_grab.grab(keysOfSymbol(), m_mask, lockBits());
}

std::vector<xcb_keycode_t> X11GlobalShortcut::keysOfSymbol() const {
    std::vector<xcb_keycode_t> keys = m_keyboard.keycodes(m_symbol);
    // A layout without Latin letters (Cyrillic or Greek alone) produces no such symbol on any
    // key: the key where a US keyboard has it stands in, where the user's hand expects it.
    if (keys.empty() && m_physicalKey != 0)
        keys.push_back(m_physicalKey);
    return keys;
}

// Caps Lock always has its own bit; Num Lock and Scroll Lock have whichever bit the
// modifier mapping gives their keys, if any.
std::vector<uint16_t> X11GlobalShortcut::lockBits() const {
    std::vector<uint16_t> bits{XCB_MOD_MASK_LOCK};
    for (const xcb_keysym_t lock : {XK_Num_Lock, XK_Scroll_Lock}) {
        const uint16_t bit = m_keyboard.modifierMask(lock);
        if (bit != 0 && (bit & (m_mask | significantModifiers)) == 0 &&
            std::find(bits.begin(), bits.end(), bit) == bits.end())
            bits.push_back(bit);
    }
    return bits;
}

bool X11GlobalShortcut::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_KEY_PRESS) {
        const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
        const auto modifiers = static_cast<uint16_t>(press->state & significantModifiers);
        if (!m_registered || !m_grab.matches(press->detail, modifiers))
            return false;
        // Whatever the press leads to runs from the event loop, never inside the window
        // system's event handling.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_registered)
                    Q_EMIT activated();
            },
            Qt::QueuedConnection);
        return true;
    }
    if (type == XCB_MAPPING_NOTIFY) {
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

// A mapping change arrives as several events at once; the key is grabbed anew once.
void X11GlobalShortcut::scheduleRegrab() {
    if (m_regrabPending || !m_registered)
        return;
    m_regrabPending = true;
    QMetaObject::invokeMethod(this, &X11GlobalShortcut::regrab, Qt::QueuedConnection);
}

// When another client took the combination meanwhile, the shortcut stays registered without a
// grab, and the next mapping change tries again.
void X11GlobalShortcut::regrab() {
    m_regrabPending = false;
    if (!m_registered)
        return;
    m_keyboard.reload();
    grab();
}

} // namespace platform

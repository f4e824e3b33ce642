/*
 * Forwards both calls to the X11HotKeys instance; when there is none, each returns false and no
 * key is taken or released.
 */
#include "HotKey.h"

#include "X11HotKeys.h"

namespace platform {

bool RegisterHotKey(HWND window, int id, UINT modifiers, UINT vk) {
    X11HotKeys* hotKeys = X11HotKeys::instance();
    return hotKeys != nullptr && hotKeys->add(window, id, modifiers, vk);
}

bool UnregisterHotKey(HWND window, int id) {
    X11HotKeys* hotKeys = X11HotKeys::instance();
    return hotKeys != nullptr && hotKeys->remove(window, id);
}

} // namespace platform

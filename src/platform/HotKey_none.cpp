#include "HotKey.h"

namespace platform {

// Without X11 there is no system-wide key to take: registration fails and nothing is posted.
bool RegisterHotKey(HWND, int, UINT, UINT) {
    return false;
}

bool UnregisterHotKey(HWND, int) {
    return false;
}

} // namespace platform

#include "HotKey.h"

namespace platform {

bool RegisterHotKey(HWND, int, UINT, UINT) {
    return false;
}
bool UnregisterHotKey(HWND, int) {
    return false;
}

} // namespace platform

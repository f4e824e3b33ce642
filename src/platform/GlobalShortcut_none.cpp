/*
 * Leaves the portal as the only way to the key, since this fallback refuses every registration.
 */
#include "GlobalShortcut.h"

#include "NoGlobalShortcut.h"
#include "PortalGlobalShortcut.h"

namespace platform {

std::unique_ptr<GlobalShortcut> createGlobalShortcut(QKeyCombination keys, QObject* parent) {
    return createPortalGlobalShortcut(keys, std::make_unique<NoGlobalShortcut>(), parent);
}

} // namespace platform

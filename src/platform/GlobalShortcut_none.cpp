#include "GlobalShortcut.h"

#include "NoGlobalShortcut.h"
#include "PortalGlobalShortcut.h"

namespace platform {

std::unique_ptr<GlobalShortcut> createGlobalShortcut(QKeyCombination keys, QObject* parent) {
    if (auto portal = createPortalGlobalShortcut(keys, parent))
        return portal;
    return std::make_unique<NoGlobalShortcut>(parent);
}

} // namespace platform

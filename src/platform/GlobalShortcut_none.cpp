#include "GlobalShortcut.h"

#include "NoGlobalShortcut.h"

namespace platform {

std::unique_ptr<GlobalShortcut> createGlobalShortcut(QKeyCombination, QObject* parent) {
    return std::make_unique<NoGlobalShortcut>(parent);
}

} // namespace platform

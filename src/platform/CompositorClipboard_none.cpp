/*
 * Answers null for any parent, so createClipboard() moves on to its other clipboards.
 */
#include "CompositorClipboard.h"

namespace platform {

std::unique_ptr<Clipboard> createCompositorClipboard(QObject*) {
    return nullptr;
}

} // namespace platform

#include "Clipboard.h"

#include "CompositorClipboard.h"
#include "QtClipboard.h"

namespace platform {

std::unique_ptr<Clipboard> createClipboard(QObject* parent) {
    // The toolkit's clipboard on Wayland sees other programs' copies only while focused.
    if (auto compositor = createCompositorClipboard(parent))
        return compositor;
    return std::make_unique<QtClipboard>(parent);
}

} // namespace platform

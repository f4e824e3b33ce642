#include "Clipboard.h"

#include "QtClipboard.h"

namespace platform {

std::unique_ptr<Clipboard> createClipboard(QObject* parent) {
    return std::make_unique<QtClipboard>(parent);
}

} // namespace platform

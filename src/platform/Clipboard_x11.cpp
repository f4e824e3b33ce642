#include "Clipboard.h"

#include "QtClipboard.h"
#include "X11Clipboard.h"

#include <QGuiApplication>

namespace platform {

std::unique_ptr<Clipboard> createClipboard(QObject* parent) {
    if (qGuiApp != nullptr && QGuiApplication::platformName() == QLatin1String("xcb")) {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (x11 != nullptr && x11->connection() != nullptr)
            return std::make_unique<X11Clipboard>(x11->connection(), parent);
    }
    return std::make_unique<QtClipboard>(parent);
}

} // namespace platform

#include "Clipboard.h"

#include "CompositorClipboard.h"
#include "QtClipboard.h"
#include "X11Clipboard.h"

#include <QGuiApplication>

namespace platform {

std::unique_ptr<Clipboard> createClipboard(QObject* parent) {
    // Under XWayland the X11 clipboard sees a Wayland program's copy only while an X11 window
    // has the focus: the compositor's own clipboard comes first where it can be had.
    if (auto compositor = createCompositorClipboard(parent))
        return compositor;
    if (qGuiApp != nullptr && QGuiApplication::platformName() == QLatin1String("xcb")) {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (x11 != nullptr && x11->connection() != nullptr)
            return std::make_unique<X11Clipboard>(x11->connection(), parent);
    }
    return std::make_unique<QtClipboard>(parent);
}

} // namespace platform

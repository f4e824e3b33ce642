/*
 * Opens the compositor's clipboard on the xcb and wayland platforms only, and gives null elsewhere
 * or before an application object exists.
 */
#include "CompositorClipboard.h"

#include "WaylandClipboard.h"

#include <QGuiApplication>

namespace platform {

std::unique_ptr<Clipboard> createCompositorClipboard(QObject* parent) {
    if (qGuiApp == nullptr)
        return nullptr;
    // xcb passes too, since under XWayland a Wayland compositor stands behind the X11 display.
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("xcb") && platform != QLatin1String("wayland"))
        return nullptr;
    return WaylandClipboard::open(parent);
}

} // namespace platform

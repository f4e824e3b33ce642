#include "GlobalShortcut.h"

#include "NoGlobalShortcut.h"
#include "PortalGlobalShortcut.h"
#include "X11GlobalShortcut.h"

#include <QGuiApplication>

namespace platform {

// On a Wayland session the program still runs on XWayland, where an X11 grab hears keys only
// while an X11 window has focus: the portal comes first wherever it exists, and the grab
// serves where it does not.
std::unique_ptr<GlobalShortcut> createGlobalShortcut(QKeyCombination keys, QObject* parent) {
    std::unique_ptr<GlobalShortcut> grab;
    if (qGuiApp != nullptr && QGuiApplication::platformName() == QLatin1String("xcb")) {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (x11 != nullptr && x11->connection() != nullptr)
            grab = std::make_unique<X11GlobalShortcut>(x11->connection(), keys);
    }
    if (!grab)
        grab = std::make_unique<NoGlobalShortcut>();
    return createPortalGlobalShortcut(keys, std::move(grab), parent);
}

} // namespace platform

#include "GlobalShortcut.h"

#include "NoGlobalShortcut.h"
#include "X11GlobalShortcut.h"

#include <QGuiApplication>

namespace platform {

std::unique_ptr<GlobalShortcut> createGlobalShortcut(QKeyCombination keys, QObject* parent) {
    if (qGuiApp != nullptr && QGuiApplication::platformName() == QLatin1String("xcb")) {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (x11 != nullptr && x11->connection() != nullptr)
            return std::make_unique<X11GlobalShortcut>(x11->connection(), keys, parent);
    }
    return std::make_unique<NoGlobalShortcut>(parent);
}

} // namespace platform

/*
 * Builds the XEmbed watch on the xcb connection that Qt itself reads, and gives null where Qt has
 * none.
 */
#include "TrayWatch.h"

#include "XEmbedTrayWatch.h"

#include <QGuiApplication>

namespace tray {

std::unique_ptr<TrayWatch> createXEmbedTrayWatch(QObject* parent) {
    if (qGuiApp == nullptr || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr)
        return nullptr;
    // The connection stays Qt's; the watch only borrows it.
    return std::make_unique<XEmbedTrayWatch>(x11->connection(), parent);
}

} // namespace tray

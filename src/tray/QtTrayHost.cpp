#include "QtTrayHost.h"

#include "QtTrayIcon.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>

namespace tray {

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

// Qt makes StatusNotifierItems when a host has registered with the watcher, and XEmbed tray
// icons otherwise; the same question tells who draws the menu.
bool statusNotifierHostRegistered() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr ||
        !bus.interface()->isServiceRegistered(watcherService))
        return false;
    QDBusInterface watcher(watcherService, QStringLiteral("/StatusNotifierWatcher"), watcherService,
                           bus);
    return watcher.isValid() && watcher.property("IsStatusNotifierHostRegistered").toBool();
}

} // namespace

std::unique_ptr<TrayIconView> QtTrayHost::createIcon() {
    return std::make_unique<QtTrayIcon>();
}

bool QtTrayHost::drawsMenus() {
    // Qt decides once per run as well.
    if (!m_drawsMenus)
        m_drawsMenus = statusNotifierHostRegistered();
    return *m_drawsMenus;
}

} // namespace tray

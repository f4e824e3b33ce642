#include "QtTrayHost.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QPixmap>

namespace tray {

namespace {

QIcon transparentPicture() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    return QIcon(pixmap);
}

// Qt makes StatusNotifierItems when a host has registered with the watcher, and XEmbed tray
// icons otherwise; the same question tells who draws the menu.
bool statusNotifierHostRegistered() {
    const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr ||
        !bus.interface()->isServiceRegistered(watcherService))
        return false;
    QDBusInterface watcher(watcherService, QStringLiteral("/StatusNotifierWatcher"), watcherService,
                           bus);
    return watcher.isValid() && watcher.property("IsStatusNotifierHostRegistered").toBool();
}

} // namespace

QtTrayHost::QtTrayHost(QObject* parent)
    : TrayHost(parent)
    , m_emptyPicture(transparentPicture()) {
    m_icon.setIcon(m_emptyPicture);
    connect(&m_icon, &QSystemTrayIcon::activated, this, &QtTrayHost::trayActivated);
}

void QtTrayHost::setPicture(const QIcon& picture) {
    m_icon.setIcon(picture.isNull() ? m_emptyPicture : picture);
}

void QtTrayHost::setToolTip(const QString& tip) {
    m_icon.setToolTip(tip);
}

void QtTrayHost::setVisible(bool visible) {
    m_icon.setVisible(visible);
}

bool QtTrayHost::drawsMenus() {
    // Qt decides once per run as well.
    if (!m_drawsMenus)
        m_drawsMenus = statusNotifierHostRegistered();
    return *m_drawsMenus;
}

void QtTrayHost::setMenu(QMenu* menu) {
    if (menu == m_menu)
        return;
    disconnect(m_menuOpening);
    m_menu = menu;
    m_icon.setContextMenu(menu);
    if (menu != nullptr)
        m_menuOpening = connect(menu, &QMenu::aboutToShow, this,
                                [this] { Q_EMIT activated(QSystemTrayIcon::Context); });
}

void QtTrayHost::trayActivated(QSystemTrayIcon::ActivationReason reason) {
    // With the menu in the tray's hands, its opening stands for the right press.
    if (reason == QSystemTrayIcon::Context && m_menu)
        return;
    Q_EMIT activated(reason);
}

} // namespace tray

#include "QtTrayHost.h"

#include "StatusNotifierTrayWatch.h"
#include "TrayWatch.h"

#include <QDBusConnection>
#include <QPixmap>

namespace tray {

namespace {

QIcon transparentPicture() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    return QIcon(pixmap);
}

} // namespace

QtTrayHost::QtTrayHost(QObject* parent)
    : TrayHost(parent)
    , m_emptyPicture(transparentPicture()) {
    m_icon.setIcon(m_emptyPicture);
    connect(&m_icon, &QSystemTrayIcon::activated, this, &QtTrayHost::trayActivated);
}

QtTrayHost::~QtTrayHost() = default;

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
    askWhetherTheTrayDrawsMenus();
    return m_drawsMenus;
}

// Qt makes StatusNotifierItems when a host has registered with the watcher, and XEmbed tray
// icons otherwise; the same question tells who draws the menu.
void QtTrayHost::askWhetherTheTrayDrawsMenus() {
    if (m_drawsMenusAsked)
        return;
    m_drawsMenusAsked = true;
    StatusNotifierTrayWatch::askHostRegistered(QDBusConnection::sessionBus(), this,
                                               [this](bool registered) {
                                                   m_drawsMenus = registered;
                                                   Q_EMIT drawsMenusKnown(registered);
                                               });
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

bool QtTrayHost::isAvailable() {
    if (!m_available)
        startWatching();
    m_available = QSystemTrayIcon::isSystemTrayAvailable();
    return *m_available;
}

// Until the first question nobody needs to know, so start-up asks nothing of the desktop.
void QtTrayHost::startWatching() {
    askWhetherTheTrayDrawsMenus();
    if (auto xembed = createXEmbedTrayWatch())
        m_watches.push_back(std::move(xembed));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        m_watches.push_back(std::make_unique<StatusNotifierTrayWatch>(bus));
    for (const auto& watch : m_watches)
        connect(watch.get(), &TrayWatch::changed, this, &QtTrayHost::checkAvailability);
}

void QtTrayHost::checkAvailability() {
    const bool before = *m_available;
    if (isAvailable() != before)
        Q_EMIT availabilityChanged(*m_available);
}

void QtTrayHost::trayActivated(QSystemTrayIcon::ActivationReason reason) {
    // With the menu in the tray's hands, its opening stands for the right press.
    if (reason == QSystemTrayIcon::Context && m_menu)
        return;
    Q_EMIT activated(reason);
}

} // namespace tray

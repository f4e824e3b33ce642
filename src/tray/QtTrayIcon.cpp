#include "QtTrayIcon.h"

#include <QPixmap>

namespace tray {

namespace {

// QSystemTrayIcon will not show without a picture; an icon added before any status was
// stored shows this one.
const QIcon& emptyPicture() {
    // Kept to the end of the process, past the application object, like the loaded icons.
    static const QIcon* empty = [] {
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::transparent);
        return new QIcon(pixmap);
    }();
    return *empty;
}

} // namespace

QtTrayIcon::QtTrayIcon() {
    m_icon.setIcon(emptyPicture());
    QObject::connect(&m_icon, &QSystemTrayIcon::activated,
                     [this](QSystemTrayIcon::ActivationReason reason) { activated(reason); });
}

QtTrayIcon::~QtTrayIcon() {
    QObject::disconnect(m_menuOpening);
}

void QtTrayIcon::setPicture(const QIcon& icon) {
    m_icon.setIcon(icon.isNull() ? emptyPicture() : icon);
}

void QtTrayIcon::setTip(const QString& tip) {
    m_icon.setToolTip(tip);
}

void QtTrayIcon::setMenu(QMenu* menu) {
    QObject::disconnect(m_menuOpening);
    m_menu = menu;
    m_icon.setContextMenu(menu);
    if (menu != nullptr)
        m_menuOpening = QObject::connect(menu, &QMenu::aboutToShow, menu, [this] {
            if (onActivated)
                onActivated(QSystemTrayIcon::Context);
        });
}

void QtTrayIcon::setShown(bool shown) {
    m_icon.setVisible(shown);
}

void QtTrayIcon::activated(QSystemTrayIcon::ActivationReason reason) {
    // With the menu in the tray's hands, its opening stands for the right press.
    if (reason == QSystemTrayIcon::Context && m_menu)
        return;
    if (onActivated)
        onActivated(reason);
}

} // namespace tray

#pragma once

#include "TrayHost.h"

#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <optional>

namespace tray {

// The desktop's own notification area through QSystemTrayIcon, which speaks StatusNotifierItem
// where a host for it runs and the XEmbed tray protocol otherwise.
class QtTrayHost : public TrayHost {
    Q_OBJECT
public:
    explicit QtTrayHost(QObject* parent = nullptr);

    void setPicture(const QIcon& picture) override;
    void setToolTip(const QString& tip) override;
    void setVisible(bool visible) override;
    bool drawsMenus() override;
    void setMenu(QMenu* menu) override;

private:
    void trayActivated(QSystemTrayIcon::ActivationReason reason);

    // QSystemTrayIcon will not show without a picture.
    QIcon m_emptyPicture;
    QSystemTrayIcon m_icon;
    QPointer<QMenu> m_menu;
    QMetaObject::Connection m_menuOpening;
    std::optional<bool> m_drawsMenus;
};

} // namespace tray

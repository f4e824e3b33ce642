#pragma once

#include "TrayIconView.h"

#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

namespace tray {

// An icon of the desktop's tray through QSystemTrayIcon, which speaks StatusNotifierItem
// where a host for it runs and the XEmbed tray protocol otherwise.
class QtTrayIcon : public TrayIconView {
public:
    QtTrayIcon();
    ~QtTrayIcon() override;

    void setPicture(const QIcon& icon) override;
    void setTip(const QString& tip) override;
    void setMenu(QMenu* menu) override;
    void setShown(bool shown) override;

private:
    void activated(QSystemTrayIcon::ActivationReason reason);

    QSystemTrayIcon m_icon;
    QPointer<QMenu> m_menu;
    QMetaObject::Connection m_menuOpening;
};

} // namespace tray

#pragma once

#include "TrayHost.h"

#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <memory>
#include <optional>
#include <vector>

namespace tray {

class TrayWatch;

// The desktop's own notification area through QSystemTrayIcon, which speaks StatusNotifierItem
// where a host for it runs and the XEmbed tray protocol otherwise. Whether a tray exists is
// Qt's answer; when it may have changed is told by watches of both protocols, from the first
// question on.
class QtTrayHost : public TrayHost {
    Q_OBJECT
public:
    explicit QtTrayHost(QObject* parent = nullptr);
    ~QtTrayHost() override;

    void setPicture(const QIcon& picture) override;
    void setToolTip(const QString& tip) override;
    void setVisible(bool visible) override;
    bool drawsMenus() override;
    void setMenu(QMenu* menu) override;
    bool isAvailable() override;

private:
    void trayActivated(QSystemTrayIcon::ActivationReason reason);
    void startWatching();
    void askWhetherTheTrayDrawsMenus();
    void checkAvailability();

    // QSystemTrayIcon will not show without a picture.
    QIcon m_emptyPicture;
    QSystemTrayIcon m_icon;
    QPointer<QMenu> m_menu;
    QMetaObject::Connection m_menuOpening;
    // Asked once per run, as Qt decides once per run too.
    bool m_drawsMenusAsked = false;
    bool m_drawsMenus = false;
    std::vector<std::unique_ptr<TrayWatch>> m_watches;
    // Qt's last answer; none before the first question.
    std::optional<bool> m_available;
};

} // namespace tray

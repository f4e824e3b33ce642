#pragma once

#include <QSystemTrayIcon>
#include <functional>

class QIcon;
class QMenu;
class QString;

namespace tray {

// One icon in the desktop's notification area, shown or not.
class TrayIconView {
public:
    virtual ~TrayIconView() = default;

    // A null icon shows an empty picture.
    virtual void setPicture(const QIcon& icon) = 0;
    virtual void setTip(const QString& tip) = 0;
    // Only where the tray draws the menu itself: the menu goes to the tray, and its opening
    // there is reported as a Context press.
    virtual void setMenu(QMenu* menu) = 0;
    virtual void setShown(bool shown) = 0;

    // A press on the icon, as the tray reports it.
    std::function<void(QSystemTrayIcon::ActivationReason)> onActivated;
};

} // namespace tray

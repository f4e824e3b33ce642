#pragma once

#include <QObject>
#include <QSystemTrayIcon>

class QIcon;
class QMenu;
class QString;

namespace tray {

// One icon in the desktop's notification area: Qt's QSystemTrayIcon in the program, a
// recording fake in tests.
class TrayHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // A null icon shows an empty picture.
    virtual void setPicture(const QIcon& picture) = 0;
    virtual void setToolTip(const QString& tip) = 0;
    virtual void setVisible(bool visible) = 0;
    // True where the tray draws the icon's menu itself (a StatusNotifierItem host); the menu
    // is then handed over with setMenu, and its opening there is reported as a Context press.
    // The desktop may answer later: false until then, and drawsMenusKnown() tells the answer.
    virtual bool drawsMenus() = 0;
    virtual void setMenu(QMenu* menu) = 0;
    // Whether the desktop has a tray to show the icon in now.
    virtual bool isAvailable() = 0;

Q_SIGNALS:
    // A press on the icon, as the tray reports it.
    void activated(QSystemTrayIcon::ActivationReason reason);
    // The desktop told whether the tray draws menus, once in a run; emitted from the event loop.
    void drawsMenusKnown(bool drawsMenus);
    // The tray came or went since isAvailable() last answered; emitted from the event loop.
    void availabilityChanged(bool available);
};

} // namespace tray

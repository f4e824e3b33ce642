#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <array>
#include <memory>
#include <optional>

class QMenu;
class QPoint;

namespace tray {

class TrayHost;

// The program's icon in the tray: shown exactly while the window is hidden to the tray, its
// picture telling what happened last. The status is kept while the icon is hidden and shows
// at the next show(); an icon shown before any status was set shows an empty picture.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    enum class Status {
        Ready,
        Sent,
        Received,
        Taken, // the last received text was put into the clipboard
    };

    // Uses the desktop's tray (QSystemTrayIcon).
    explicit TrayIcon(QObject* parent = nullptr);
    // Uses the given host (tests pass a recording one).
    TrayIcon(std::unique_ptr<TrayHost> host, QObject* parent = nullptr);
    ~TrayIcon() override;

    // The menu of the icon; where the tray draws menus itself, it is handed to the tray.
    void setMenu(QMenu* menu);

    void setStatus(Status status);
    // A line the icon's tip tells after the program's name; none for the name alone.
    void setDetail(const QString& detail);
    std::optional<Status> status() const { return m_status; }

    void show();
    void hide();
    bool isVisible() const { return m_visible; }

    // Whether the desktop has a tray to show the icon in.
    bool isTrayAvailable();

    // Opens the menu with its top-left corner at the point and returns once it has closed;
    // returns at once where the tray draws the menu itself.
    void popUpMenu(const QPoint& at);

    // The picture of a status, and the application's own icon.
    static QIcon picture(Status status);
    static QIcon applicationIcon();

Q_SIGNALS:
    // Presses on the shown icon, delivered from the event loop (queued), never from within
    // the tray's own code. Double clicks, the middle button and moves are not reported.
    void leftPressed();
    void rightPressed();
    // The desktop's tray came or went, delivered from the event loop.
    void trayAvailabilityChanged(bool available);

private:
    void pressed(int reason);

    std::unique_ptr<TrayHost> m_host;
    // Loaded once, so that a status always shows the very same picture.
    std::array<QIcon, 4> m_pictures;
    QPointer<QMenu> m_menu;
    std::optional<Status> m_status;
    bool m_visible = false;
};

} // namespace tray

#pragma once

#include "TrayWatch.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>

namespace tray {

// The StatusNotifierItem tray on the session bus: Qt counts a tray there while a host has
// registered with the org.kde.StatusNotifierWatcher, which says so with its signals, and none
// once the watcher itself has left the bus.
class StatusNotifierTrayWatch : public TrayWatch {
    Q_OBJECT
public:
    explicit StatusNotifierTrayWatch(QDBusConnection bus, QObject* parent = nullptr);

private Q_SLOTS:
    void hostsChanged();

private:
    QDBusServiceWatcher m_watcher;
};

} // namespace tray

#pragma once

#include "TrayWatch.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>

#include <functional>

class StatusNotifierWatcherProxy;

namespace tray {

// The StatusNotifierItem tray on the session bus: Qt counts a tray there while a host has
// registered with the org.kde.StatusNotifierWatcher, which says so with its signals, and none
// once the watcher itself has left the bus.
class StatusNotifierTrayWatch : public TrayWatch {
    Q_OBJECT
public:
    explicit StatusNotifierTrayWatch(const QDBusConnection& bus, QObject* parent = nullptr);
    ~StatusNotifierTrayWatch() override;

    // Asks whether a host has registered with the watcher, as Qt asks when it chooses between
    // a StatusNotifierItem and an XEmbed icon, without waiting: `answer` is called once from
    // the event loop, unless `context` has gone by then. Nothing is started on the bus's
    // behalf when no watcher runs.
    static void askHostRegistered(const QDBusConnection& bus, QObject* context,
                                  const std::function<void(bool registered)>& answer);

private:
    QDBusServiceWatcher m_watcher;
    // Signals of whichever program owns the watcher's name, followed as it changes hands.
    StatusNotifierWatcherProxy* m_hosts;
};

} // namespace tray

/*
 * Joins two kinds of session bus news into the one changed() signal: the watcher's name changing
 * owner, and a host registering or unregistering with it.
 */
#include "StatusNotifierTrayWatch.h"

namespace tray {

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");

} // namespace

StatusNotifierTrayWatch::StatusNotifierTrayWatch(QDBusConnection bus, QObject* parent)
    : TrayWatch(parent)
    , m_watcher(watcherService, bus, QDBusServiceWatcher::WatchForOwnerChange) {
    // A watcher that crashes sends no host signal; the bus still reports that its name lost its
    // owner.
    connect(&m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &TrayWatch::changed);
    // Signals of whichever program owns the watcher's name, followed as it changes hands.
    for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
        bus.connect(watcherService, watcherPath, watcherService, QLatin1String(signal), this,
                    SLOT(hostsChanged()));
}

void StatusNotifierTrayWatch::hostsChanged() {
    Q_EMIT changed();
}

} // namespace tray

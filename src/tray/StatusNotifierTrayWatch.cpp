#include "StatusNotifierTrayWatch.h"

#include "StatusNotifierWatcherProxy.h"
#include "WatcherBusProxy.h"
#include "WatcherPropertiesProxy.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace tray {

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");

// Hands the finished call to `then` from the event loop, unless `context` has gone by then.
template <typename Then>
void whenFinished(const QDBusPendingCall& call, QObject* context, Then then) {
    auto* watcher = new QDBusPendingCallWatcher(call, context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [then = std::move(then)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         then(*finished);
                     });
}

} // namespace

StatusNotifierTrayWatch::StatusNotifierTrayWatch(const QDBusConnection& bus, QObject* parent)
    : TrayWatch(parent)
    , m_watcher(watcherService, bus, QDBusServiceWatcher::WatchForOwnerChange)
    , m_hosts(new StatusNotifierWatcherProxy(watcherService, watcherPath, bus, this)) {
    connect(&m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &TrayWatch::changed);
    // From the event loop: QtDBus (6.4) drops a relay to a proxy's signal that is made before
    // the session bus delivers anything, as at start-up.
    QMetaObject::invokeMethod(
        this,
        [this] {
            connect(m_hosts, &StatusNotifierWatcherProxy::StatusNotifierHostRegistered, this,
                    &TrayWatch::changed);
            connect(m_hosts, &StatusNotifierWatcherProxy::StatusNotifierHostUnregistered, this,
                    &TrayWatch::changed);
        },
        Qt::QueuedConnection);
}

StatusNotifierTrayWatch::~StatusNotifierTrayWatch() = default;

// The watcher is asked by its unique name, which the bus never starts a program for.
void StatusNotifierTrayWatch::askHostRegistered(const QDBusConnection& bus, QObject* context,
                                                const std::function<void(bool)>& answer) {
    if (!bus.isConnected()) {
        QMetaObject::invokeMethod(
            context, [answer] { answer(false); }, Qt::QueuedConnection);
        return;
    }
    auto* busProxy = new WatcherBusProxy(QStringLiteral("org.freedesktop.DBus"),
                                         QStringLiteral("/org/freedesktop/DBus"), bus, context);
    whenFinished(
        busProxy->GetNameOwner(watcherService), busProxy,
        [bus, context, answer, busProxy](const QDBusPendingCallWatcher& owned) {
            busProxy->deleteLater();
            const QDBusPendingReply<QString> owner = owned;
            if (owner.isError()) {
                answer(false);
                return;
            }
            auto* properties = new WatcherPropertiesProxy(owner.value(), watcherPath, bus, context);
            whenFinished(
                properties->Get(watcherService, QStringLiteral("IsStatusNotifierHostRegistered")),
                properties, [answer, properties](const QDBusPendingCallWatcher& read) {
                    properties->deleteLater();
                    const QDBusPendingReply<QDBusVariant> value = read;
                    answer(!value.isError() && value.value().variant().toBool());
                });
        });
}

} // namespace tray

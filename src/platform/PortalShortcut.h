#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

class QDBusArgument;

namespace platform {

// One entry of the desktop portal's a(sa{sv}) list of shortcuts: the id and its properties
// (description, preferred_trigger).
struct PortalShortcut {
    QString id;
    QVariantMap properties;

    // Makes the list known to QtDBus; needed once before the first call that carries one.
    static void registerType();
};

using PortalShortcuts = QList<PortalShortcut>;

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut);

} // namespace platform

Q_DECLARE_METATYPE(platform::PortalShortcut)

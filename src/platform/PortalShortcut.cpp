/*
 * Teaches QtDBus to carry a shortcut, and a list of them, as D-Bus structures.
 */
#include "PortalShortcut.h"

#include <QDBusArgument>
#include <QDBusMetaType>

namespace platform {

void PortalShortcut::registerType() {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcuts>();
}

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    // The order written here is the signature (sa{sv}); the reading operator has to take the
    // fields in the same order.
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace platform

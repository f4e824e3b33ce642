/*
 * Queues window messages as Qt events of a single type, registered on first use and kept for the
 * whole run.
 */
#include "Messages.h"

#include <QCoreApplication>

namespace platform {

QEvent::Type MessageEvent::eventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void PostMessage(QObject* window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (window == nullptr)
        return;
    // Must be heap-allocated: the event queue takes ownership and deletes it after delivery.
    QCoreApplication::postEvent(window, new MessageEvent(TMessage{msg, wParam, lParam, 0}));
}

} // namespace platform

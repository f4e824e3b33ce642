#include "DesktopNotifications.h"

#include "PendingReply.h"

#include "NotificationsProxy.h"

#include <QDBusPendingReply>

namespace platform {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
// The action a click on the notice invokes.
const QString takeAction = QStringLiteral("default");

} // namespace

DesktopNotifications::DesktopNotifications(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_proxy(std::make_unique<NotificationsProxy>(service, path, bus)) {
    connect(m_proxy.get(), &NotificationsProxy::ActionInvoked, this,
            &DesktopNotifications::actionInvoked);
}

DesktopNotifications::~DesktopNotifications() = default;

void DesktopNotifications::show(const QString& summary, const QString& body, bool offerTake) {
    if (m_markup) {
        notify(summary, body, offerTake);
        return;
    }
    // A peer's text must not be read as markup (a link, an image to load): the service is
    // asked first whether it reads any, and the text escaped where it does.
    m_pending = Pending{summary, body, offerTake};
    if (m_asking)
        return;
    m_asking = true;
    whenFinished(m_proxy->GetCapabilities(), this, [this](QDBusPendingCallWatcher& call) {
        m_asking = false;
        const QDBusPendingReply<QStringList> reply = call;
        // No service: the notice is dropped, and the next one asks again.
        if (reply.isError()) {
            m_pending.reset();
            return;
        }
        m_markup = reply.value().contains(QStringLiteral("body-markup"));
        if (const auto pending = std::exchange(m_pending, std::nullopt))
            notify(pending->summary, pending->body, pending->offerTake);
    });
}

void DesktopNotifications::notify(const QString& summary, const QString& body, bool offerTake) {
    const QStringList actions =
        offerTake ? QStringList{takeAction, QStringLiteral("クリップボードに取り込む")}
                  : QStringList{};
    const QString shownBody = *m_markup ? body.toHtmlEscaped() : body;
    whenFinished(m_proxy->Notify(QStringLiteral("Lemora"), m_shownId, QStringLiteral("lemora"),
                                 summary, shownBody, actions, {}, -1),
                 this, [this](QDBusPendingCallWatcher& call) {
                     const QDBusPendingReply<uint> reply = call;
                     if (!reply.isError())
                         m_shownId = reply.value();
                 });
}

void DesktopNotifications::actionInvoked(uint id, const QString& action) {
    if (id == m_shownId && action == takeAction)
        Q_EMIT takeChosen();
}

} // namespace platform

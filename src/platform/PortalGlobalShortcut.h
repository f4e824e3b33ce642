#pragma once

#include "GlobalShortcut.h"
#include "PortalShortcut.h"

#include <QDBusConnection>
#include <QString>
#include <QVariantMap>

#include <functional>

class PortalRequestProxy;
class PortalSessionProxy;
class PortalShortcutsProxy;
class QDBusObjectPath;
class QDBusPendingCall;

namespace platform {

// The combination bound through the XDG desktop portal's GlobalShortcuts, the one way to a key
// that works in every program of a Wayland session. The desktop owns the key: it may ask the
// user, keep a key the user chose in its own settings, or refuse, and it answers later. So
// registering only asks, and isRegistered() follows the desktop's answer.
class PortalGlobalShortcut : public GlobalShortcut {
    Q_OBJECT
public:
    // `id` names the shortcut to the desktop, whose settings list it with `description`; the
    // combination is only the preferred trigger.
    PortalGlobalShortcut(const QDBusConnection& bus, QKeyCombination keys, const QString& id,
                         const QString& description, QObject* parent = nullptr);
    ~PortalGlobalShortcut() override;

    // Asks whether the bus offers the portal's GlobalShortcuts, without waiting: `answer` is
    // called once from the event loop, unless `context` has gone by then. Where the portal has
    // the host registry, `applicationId` is registered first: newer portals fix a connection's
    // application id at its first call and refuse sessions to a program without one.
    static void probe(const QDBusConnection& bus, const QString& applicationId, QObject* context,
                      const std::function<void(bool available)>& answer);

    // True once the request is on its way; a refusal that comes later is silent.
    bool registerShortcut() override;
    // Closes the session, so that the desktop frees the key.
    void unregisterShortcut() override;
    bool isRegistered() const override;
    QString description() const override { return QStringLiteral("the desktop portal"); }

Q_SIGNALS:
    // The desktop refused the key or failed at a step of binding it, or the binding ended
    // (the session closed, the portal left the bus) while it was wanted.
    void refused();

private:
    enum class Stage { None, CreatingSession, Listing, Binding, Bound };

    bool createSession();
    bool bind();
    // Asks which shortcuts the session has already: a desktop that keeps them from an earlier
    // start is not asked to bind again (KDE opens its shortcut settings at every binding).
    bool list();
    void bindUnlessListed(const QVariantMap& results);
    QVariantMap awaitResponse(Stage stage, QVariantMap options);
    void watchRequest(const QDBusPendingCall& call);
    void requestAnswered(uint response, const QVariantMap& results);
    void shortcutActivated(const QDBusObjectPath& session, const QString& id);
    void requestFailed(const QString& requestPath);
    void dropRequest();
    void closeSession();
    void forgetSession();
    void desktopEnded();

    QDBusConnection m_bus;
    QString m_id;
    PortalShortcuts m_shortcuts;
    // Children of this object; the request's and the session's are made for each in turn.
    PortalShortcutsProxy* m_portal;
    PortalRequestProxy* m_request = nullptr;
    PortalSessionProxy* m_session = nullptr;
    bool m_listening = false;
    Stage m_stage = Stage::None;
    // Whether the owner wants the key; the desktop's answer may still be on its way.
    bool m_wanted = false;
    QString m_requestPath;
    QString m_sessionPath;
    unsigned m_requestCount = 0;
};

// In a Wayland session with a session bus, the portal's shortcut once the portal has said it
// offers one, and `fallback` where it does not or while it refuses; `fallback` alone elsewhere.
std::unique_ptr<GlobalShortcut> createPortalGlobalShortcut(QKeyCombination keys,
                                                           std::unique_ptr<GlobalShortcut> fallback,
                                                           QObject* parent);

} // namespace platform

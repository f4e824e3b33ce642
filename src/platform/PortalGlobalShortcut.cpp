#include "PortalGlobalShortcut.h"

#include "FallbackGlobalShortcut.h"
#include "PendingReply.h"

#include "PortalRegistryProxy.h"
#include "PortalRequestProxy.h"
#include "PortalSessionProxy.h"
#include "PortalShortcutsProxy.h"
#include "PropertiesProxy.h"

#include <QDBusObjectPath>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QKeySequence>
#include <QStringList>

namespace platform {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString desktopPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// The desktop names its binding after the session's token where it knows no application id,
// so a fixed token keeps a key the user chose in the desktop's settings from one run to the
// next, and lets a session made anew after a close take over the old one's key.
const QString sessionToken = QStringLiteral("lemora");

// Long enough for the bus to start the portal when it is not running yet.
constexpr int probeTimeoutMs = 10000;

// The program's one global key sends the clipboard; the desktop lists it under the name of
// the tray menu's item that does the same.
const QString sendShortcutId = QStringLiteral("send");
const QString sendShortcutDescription = QStringLiteral("送信");
const QString applicationId = QStringLiteral("net.lemora.Lemora");

// The trigger in the portal's notation, e.g. CTRL+SHIFT+C.
QString triggerOf(QKeyCombination keys) {
    QStringList parts;
    const Qt::KeyboardModifiers modifiers = keys.keyboardModifiers();
    if (modifiers & Qt::ControlModifier)
        parts << QStringLiteral("CTRL");
    if (modifiers & Qt::AltModifier)
        parts << QStringLiteral("ALT");
    if (modifiers & Qt::ShiftModifier)
        parts << QStringLiteral("SHIFT");
    if (modifiers & Qt::MetaModifier)
        parts << QStringLiteral("LOGO");
    parts << QKeySequence(keys.key()).toString(QKeySequence::PortableText);
    return parts.join(QLatin1Char('+'));
}

bool isWaylandSession() {
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// The documented type of the session's path is a string; an object path is taken as well.
QString sessionPathOf(const QVariantMap& results) {
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    if (handle.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return handle.value<QDBusObjectPath>().path();
    return handle.toString();
}

} // namespace

PortalGlobalShortcut::PortalGlobalShortcut(const QDBusConnection& bus, QKeyCombination keys,
                                           const QString& id, const QString& description,
                                           QObject* parent)
    : GlobalShortcut(parent)
    , m_bus(bus)
    , m_id(id)
    , m_portal(new PortalShortcutsProxy(portalService, desktopPath, bus, this)) {
    PortalShortcut::registerType();
    m_shortcuts = {{id,
                    {{QStringLiteral("description"), description},
                     {QStringLiteral("preferred_trigger"), triggerOf(keys)}}}};
    // A portal that ends takes its sessions with it.
    auto* watcher = new QDBusServiceWatcher(portalService, m_bus,
                                            QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this,
            &PortalGlobalShortcut::desktopEnded);
}

PortalGlobalShortcut::~PortalGlobalShortcut() {
    PortalGlobalShortcut::unregisterShortcut();
}

namespace {

// Whether the value of the GlobalShortcuts interface's version property is one we speak.
bool offersShortcuts(const QDBusPendingReply<QDBusVariant>& reply) {
    if (reply.isError())
        return false;
    const QVariant version = reply.value().variant();
    return version.metaType() == QMetaType::fromType<uint>() && version.toUInt() >= 1;
}

} // namespace

void PortalGlobalShortcut::probe(const QDBusConnection& bus, const QString& applicationId,
                                 QObject* context, const std::function<void(bool)>& answer) {
    if (!bus.isConnected()) {
        QMetaObject::invokeMethod(
            context, [answer] { answer(false); }, Qt::QueuedConnection);
        return;
    }
    // The registration goes first and is waited for, since it must be the connection's first
    // call to the portal. Where the registry does not exist, it fails and changes nothing.
    auto* registry = new PortalRegistryProxy(portalService, desktopPath, bus, context);
    registry->setTimeout(probeTimeoutMs);
    whenFinished(
        registry->Register(applicationId, {}), registry,
        [bus, context, answer, registry](const QDBusPendingCallWatcher&) {
            registry->deleteLater();
            auto* properties = new PropertiesProxy(portalService, desktopPath, bus, context);
            properties->setTimeout(probeTimeoutMs);
            whenFinished(properties->Get(shortcutsInterface, QStringLiteral("version")), properties,
                         [answer, properties](const QDBusPendingCallWatcher& version) {
                             properties->deleteLater();
                             answer(offersShortcuts(version));
                         });
        });
}

bool PortalGlobalShortcut::registerShortcut() {
    m_wanted = true;
    // A session underway carries on for this registration.
    if (m_stage != Stage::None)
        return true;
    return createSession();
}

void PortalGlobalShortcut::unregisterShortcut() {
    m_wanted = false;
    // A session still being made is closed as soon as the portal names it.
    if (!m_sessionPath.isEmpty())
        closeSession();
}

bool PortalGlobalShortcut::isRegistered() const {
    return m_wanted && m_stage == Stage::Bound;
}

// The 5.27 KDE backend binds only the shortcuts given here, newer portals only those given to
// BindShortcuts and ignore this option: they are passed both ways.
bool PortalGlobalShortcut::createSession() {
    if (!m_bus.isConnected())
        return false;
    // Heard from the first session on: QtDBus (6.4) drops a relay to a proxy's signal that is
    // made before the session bus delivers anything, as at start-up.
    if (!m_listening) {
        m_listening = true;
        connect(m_portal, &PortalShortcutsProxy::Activated, this,
                &PortalGlobalShortcut::shortcutActivated);
    }
    const QVariantMap options = awaitResponse(
        Stage::CreatingSession, {{QStringLiteral("session_handle_token"), sessionToken},
                                 {QStringLiteral("shortcuts"), QVariant::fromValue(m_shortcuts)}});
    watchRequest(m_portal->CreateSession(options));
    return true;
}

bool PortalGlobalShortcut::list() {
    if (!m_bus.isConnected())
        return false;
    const QVariantMap options = awaitResponse(Stage::Listing, {});
    watchRequest(m_portal->ListShortcuts(QDBusObjectPath(m_sessionPath), options));
    return true;
}

void PortalGlobalShortcut::bindUnlessListed(const QVariantMap& results) {
    if (!m_wanted) {
        closeSession();
        m_stage = Stage::None;
        return;
    }
    const QVariant listed = results.value(QStringLiteral("shortcuts"));
    if (listed.metaType() == QMetaType::fromType<QDBusArgument>()) {
        const auto shortcuts = qdbus_cast<PortalShortcuts>(listed.value<QDBusArgument>());
        if (std::any_of(shortcuts.cbegin(), shortcuts.cend(),
                        [this](const PortalShortcut& shortcut) { return shortcut.id == m_id; })) {
            m_stage = Stage::Bound;
            return;
        }
    }
    if (!bind()) {
        closeSession();
        m_stage = Stage::None;
        Q_EMIT refused();
    }
}

bool PortalGlobalShortcut::bind() {
    if (!m_bus.isConnected())
        return false;
    const QVariantMap options = awaitResponse(Stage::Binding, {});
    // The parent window is the empty string: the key belongs to no window of ours.
    watchRequest(
        m_portal->BindShortcuts(QDBusObjectPath(m_sessionPath), m_shortcuts, QString(), options));
    return true;
}

// The answer comes as the Response signal of a request object whose path follows from our
// bus name and the token; it can come before the call returns, so it is listened for first.
// Gives the options that name the token.
QVariantMap PortalGlobalShortcut::awaitResponse(Stage stage, QVariantMap options) {
    const QString token = QStringLiteral("lemora%1").arg(++m_requestCount);
    const QString sender = m_bus.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path = QStringLiteral("%1/request/%2/%3").arg(desktopPath, sender, token);
    auto* request = new PortalRequestProxy(portalService, path, m_bus, this);
    connect(request, &PortalRequestProxy::Response, this,
            [this, request](uint response, const QVariantMap& results) {
                if (request == m_request)
                    requestAnswered(response, results);
            });
    m_request = request;
    m_requestPath = path;
    m_stage = stage;
    options.insert(QStringLiteral("handle_token"), token);
    return options;
}

void PortalGlobalShortcut::watchRequest(const QDBusPendingCall& call) {
    whenFinished(call, this, [this, path = m_requestPath](const QDBusPendingCallWatcher& done) {
        if (done.isError())
            requestFailed(path);
    });
}

void PortalGlobalShortcut::requestAnswered(uint response, const QVariantMap& results) {
    // A list the portal cannot give tells nothing: the shortcut is bound as before.
    if (response != 0 && m_stage == Stage::Listing) {
        dropRequest();
        bindUnlessListed({});
        return;
    }
    // 0 is success; 1 the user cancelled; 2 anything else.
    if (response != 0) {
        requestFailed(m_requestPath);
        return;
    }
    dropRequest();
    if (m_stage == Stage::CreatingSession) {
        m_sessionPath = sessionPathOf(results);
        if (m_sessionPath.isEmpty()) {
            m_stage = Stage::None;
            if (m_wanted)
                Q_EMIT refused();
            return;
        }
        auto* session = new PortalSessionProxy(portalService, m_sessionPath, m_bus, this);
        connect(session, &PortalSessionProxy::Closed, this, [this, session](const QVariantMap&) {
            if (session == m_session)
                desktopEnded();
        });
        m_session = session;
        if (!m_wanted) {
            closeSession();
        } else if (!list()) {
            closeSession();
            Q_EMIT refused();
        }
    } else if (m_stage == Stage::Listing) {
        bindUnlessListed(results);
    } else if (m_stage == Stage::Binding) {
        m_stage = Stage::Bound;
    }
}

// A request the portal refused, or a call that failed: the owner learns it from
// isRegistered(), and a session made for it serves nothing.
void PortalGlobalShortcut::requestFailed(const QString& requestPath) {
    if (requestPath != m_requestPath)
        return;
    dropRequest();
    if (m_stage == Stage::Listing) {
        bindUnlessListed({});
        return;
    }
    if (!m_sessionPath.isEmpty())
        closeSession();
    m_stage = Stage::None;
    if (m_wanted)
        Q_EMIT refused();
}

// Some desktops bind the key as soon as the session exists, so a press may come before the
// binding's answer.
void PortalGlobalShortcut::shortcutActivated(const QDBusObjectPath& session, const QString& id) {
    if (m_wanted && !m_sessionPath.isEmpty() && session.path() == m_sessionPath && id == m_id)
        Q_EMIT activated();
}

void PortalGlobalShortcut::desktopEnded() {
    const bool underway = m_stage != Stage::None;
    forgetSession();
    if (m_wanted && underway)
        Q_EMIT refused();
}

namespace {

// A proxy whose signal may be the one being delivered goes once that delivery is over; what
// it still says meanwhile is not heard, since it is no longer the current one. It is not
// disconnected first: QtDBus would then undo its relay later, on an object gone by then.
template <typename Proxy>
void retire(Proxy*& proxy) {
    if (proxy == nullptr)
        return;
    proxy->deleteLater();
    proxy = nullptr;
}

} // namespace

void PortalGlobalShortcut::dropRequest() {
    retire(m_request);
    m_requestPath.clear();
}

void PortalGlobalShortcut::closeSession() {
    if (m_session != nullptr)
        m_session->Close();
    forgetSession();
}

// The session is over, or the portal has gone: whatever was asked of it will not be answered.
void PortalGlobalShortcut::forgetSession() {
    dropRequest();
    retire(m_session);
    m_sessionPath.clear();
    m_stage = Stage::None;
}

std::unique_ptr<GlobalShortcut> createPortalGlobalShortcut(QKeyCombination keys,
                                                           std::unique_ptr<GlobalShortcut> fallback,
                                                           QObject* parent) {
    const QDBusConnection bus =
        isWaylandSession() ? QDBusConnection::sessionBus() : QDBusConnection(QString());
    if (!bus.isConnected()) {
        fallback->setParent(parent);
        return fallback;
    }
    return std::make_unique<FallbackGlobalShortcut>(
        std::make_unique<PortalGlobalShortcut>(bus, keys, sendShortcutId, sendShortcutDescription),
        [bus](QObject* context, const std::function<void(bool)>& answer) {
            PortalGlobalShortcut::probe(bus, applicationId, context, answer);
        },
        std::move(fallback), parent);
}

} // namespace platform

#include "PortalGlobalShortcut.h"

#include "FallbackGlobalShortcut.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QKeySequence>
#include <QStringList>

namespace platform {

namespace {

// One entry of the portal's a(sa{sv}) list of shortcuts.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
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

} // namespace

} // namespace platform

Q_DECLARE_METATYPE(platform::PortalShortcut)

namespace platform {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString desktopPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");
const QString registryInterface = QStringLiteral("org.freedesktop.host.portal.Registry");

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
    , m_id(id) {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    const QList<PortalShortcut> shortcuts{
        {id,
         {{QStringLiteral("description"), description},
          {QStringLiteral("preferred_trigger"), triggerOf(keys)}}}};
    m_shortcuts = QVariant::fromValue(shortcuts);
    m_bus.connect(portalService, desktopPath, shortcutsInterface, QStringLiteral("Activated"), this,
                  SLOT(shortcutActivated(QDBusMessage)));
    // A portal that ends takes its sessions with it.
    auto* watcher = new QDBusServiceWatcher(portalService, m_bus,
                                            QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this,
            &PortalGlobalShortcut::desktopEnded);
}

PortalGlobalShortcut::~PortalGlobalShortcut() {
    unregisterShortcut();
}

namespace {

// Whether the value of the GlobalShortcuts interface's version property is one we speak.
bool offersShortcuts(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return false;
    const QVariant version = reply.arguments().constFirst().value<QDBusVariant>().variant();
    return version.metaType() == QMetaType::fromType<uint>() && version.toUInt() >= 1;
}

// Calls `method` without waiting and hands its reply to `then` from the event loop, unless the
// context has gone by then.
void callLater(const QDBusConnection& bus, const QDBusMessage& method, QObject* context,
               std::function<void(const QDBusMessage&)> then) {
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(method, probeTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [then = std::move(then)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         then(finished->reply());
                     });
    QObject::connect(context, &QObject::destroyed, watcher, &QObject::deleteLater);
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
    QDBusMessage registration = QDBusMessage::createMethodCall(
        portalService, desktopPath, registryInterface, QStringLiteral("Register"));
    registration << applicationId << QVariantMap();
    QDBusMessage get = QDBusMessage::createMethodCall(
        portalService, desktopPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << shortcutsInterface << QStringLiteral("version");
    callLater(bus, registration, context, [bus, get, context, answer](const QDBusMessage&) {
        callLater(bus, get, context,
                  [answer](const QDBusMessage& reply) { answer(offersShortcuts(reply)); });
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
    return request(Stage::CreatingSession, QStringLiteral("CreateSession"), {},
                   {{QStringLiteral("session_handle_token"), sessionToken},
                    {QStringLiteral("shortcuts"), m_shortcuts}});
}

bool PortalGlobalShortcut::bind() {
    // The parent window is the empty string: the key belongs to no window of ours.
    return request(Stage::Binding, QStringLiteral("BindShortcuts"),
                   {QVariant::fromValue(QDBusObjectPath(m_sessionPath)), m_shortcuts, QString()},
                   {});
}

// The answer comes as the Response signal of a request object whose path follows from our
// bus name and the token; it can come before the call returns, so it is listened for first.
bool PortalGlobalShortcut::request(Stage stage, const QString& method, QVariantList arguments,
                                   QVariantMap options) {
    if (!m_bus.isConnected())
        return false;
    const QString token = QStringLiteral("lemora%1").arg(++m_requestCount);
    const QString sender = m_bus.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path = QStringLiteral("%1/request/%2/%3").arg(desktopPath, sender, token);
    if (!m_bus.connect(portalService, path, requestInterface, QStringLiteral("Response"), this,
                       SLOT(requestAnswered(QDBusMessage))))
        return false;
    m_requestPath = path;
    m_stage = stage;

    options.insert(QStringLiteral("handle_token"), token);
    arguments << options;
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, desktopPath, shortcutsInterface, method);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, path](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                if (finished->isError())
                    requestFailed(path);
            });
    return true;
}

// The slots take the whole message: QtDBus connects a slot with typed arguments only once
// their types are known to it, and checks nothing of what a peer sends beyond the signature.
void PortalGlobalShortcut::requestAnswered(const QDBusMessage& message) {
    if (message.path() != m_requestPath || message.signature() != QLatin1String("ua{sv}"))
        return;
    const uint response = message.arguments().at(0).toUInt();
    const auto results = qdbus_cast<QVariantMap>(message.arguments().at(1));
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
        m_bus.connect(portalService, m_sessionPath, sessionInterface, QStringLiteral("Closed"),
                      this, SLOT(sessionClosed(QDBusMessage)));
        if (!m_wanted) {
            closeSession();
        } else if (!bind()) {
            closeSession();
            Q_EMIT refused();
        }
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
    if (!m_sessionPath.isEmpty())
        closeSession();
    m_stage = Stage::None;
    if (m_wanted)
        Q_EMIT refused();
}

// Some desktops bind the key as soon as the session exists, so a press may come before the
// binding's answer.
void PortalGlobalShortcut::shortcutActivated(const QDBusMessage& message) {
    if (!m_wanted || m_sessionPath.isEmpty() || message.signature() != QLatin1String("osta{sv}"))
        return;
    const QVariantList arguments = message.arguments();
    if (arguments.at(0).value<QDBusObjectPath>().path() == m_sessionPath &&
        arguments.at(1).toString() == m_id)
        Q_EMIT activated();
}

void PortalGlobalShortcut::sessionClosed(const QDBusMessage& message) {
    if (message.path() == m_sessionPath)
        desktopEnded();
}

void PortalGlobalShortcut::desktopEnded() {
    const bool underway = m_stage != Stage::None;
    forgetSession();
    if (m_wanted && underway)
        Q_EMIT refused();
}

void PortalGlobalShortcut::dropRequest() {
    if (m_requestPath.isEmpty())
        return;
    m_bus.disconnect(portalService, m_requestPath, requestInterface, QStringLiteral("Response"),
                     this, SLOT(requestAnswered(QDBusMessage)));
    m_requestPath.clear();
}

void PortalGlobalShortcut::closeSession() {
    QDBusMessage close = QDBusMessage::createMethodCall(portalService, m_sessionPath,
                                                        sessionInterface, QStringLiteral("Close"));
    m_bus.send(close);
    forgetSession();
}

// The session is over, or the portal has gone: whatever was asked of it will not be answered.
void PortalGlobalShortcut::forgetSession() {
    dropRequest();
    if (!m_sessionPath.isEmpty()) {
        m_bus.disconnect(portalService, m_sessionPath, sessionInterface, QStringLiteral("Closed"),
                         this, SLOT(sessionClosed(QDBusMessage)));
        m_sessionPath.clear();
    }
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

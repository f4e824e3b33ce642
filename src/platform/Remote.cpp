/*
 * Both ends of the talk between two copies of the program over D-Bus. The serving end exports an
 * object through its adaptors, then asks for the bus name, and turns each incoming call into a
 * signal emitted later from the event loop. The asking end looks up who owns the name, calls that
 * owner directly and boils the outcome down to one RemoteReply. Its steps are chained callbacks,
 * so nothing in it waits for the bus.
 */
#include "Remote.h"

#include "PendingReply.h"

#include "BusProxy.h"
#include "LemoraAdaptor.h"
#include "LemoraProxy.h"
#include "PropertiesAdaptor.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusVariant>

namespace platform {

const QString Remote::serviceName = QStringLiteral("net.lemora.Lemora");
const QString Remote::objectPath = QStringLiteral("/net/lemora/Lemora");
const QString Remote::interfaceName = QStringLiteral("net.lemora.Lemora");

namespace {

const QString busService = QStringLiteral("org.freedesktop.DBus");
const QString busPath = QStringLiteral("/org/freedesktop/DBus");

// A D-Bus error text on one line: the caller prints it as one.
QString oneLine(QString text) {
    return text.replace(QLatin1Char('\n'), QLatin1Char(' ')).trimmed();
}

// The answer where the connection was never made or is gone; the text depends on whether the
// environment names a bus at all.
RemoteReply noBus(const QDBusConnection& bus) {
    using Outcome = RemoteReply::Outcome;
    // Without an address the bus library's own reason speaks of how it tried to start a bus,
    // which is beside the point: a running Lemora is reached through the session's.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return {Outcome::NoBus, QStringLiteral("no running Lemora can be reached: there is no "
                                               "session bus (DBUS_SESSION_BUS_ADDRESS is not "
                                               "set)")};
    return {Outcome::NoBus,
            QStringLiteral("no running Lemora can be reached: the session bus does not answer "
                           "(%1)")
                .arg(oneLine(bus.lastError().message()))};
}

// What a failed question to the bus or to the copy means for the request.
RemoteReply failure(const QDBusError& error, const QString& what) {
    using Outcome = RemoteReply::Outcome;
    // The lookup fails with an error of this kind where no one owns the name; the later call can
    // fail so too, when the copy ends between the two steps. Both mean that no copy runs.
    const QString name = error.name();
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return {Outcome::NoRunningCopy,
                QStringLiteral("no running Lemora to %1: nothing holds %2 on the session bus")
                    .arg(what, Remote::serviceName)};
    if (name == QLatin1String("org.freedesktop.DBus.Error.Disconnected"))
        return {Outcome::NoBus,
                QStringLiteral("the session bus went away (%1)").arg(oneLine(error.message()))};
    return {Outcome::Failed, QStringLiteral("the running Lemora did not take the request (%1: %2)")
                                 .arg(name, oneLine(error.message()))};
}

} // namespace

Remote::Remote(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus)) {
    // QtDBus finds adaptors among the children of the registered object, so both are made with
    // this object as parent, which also deletes them.
    new LemoraAdaptor(this);
    new PropertiesAdaptor(this);
}

Remote::~Remote() {
    // The name is given up before the object, so that callers are not led by the name to an object
    // already withdrawn. A copy still in the queue leaves it by the same call. interface() is null
    // where there is no connection.
    if (m_nameRequested && m_bus.interface())
        m_bus.interface()->unregisterService(serviceName);
    if (m_objectRegistered)
        m_bus.unregisterObject(objectPath);
}

Remote::Registration Remote::registerOnBus() {
    if (!m_bus.isConnected())
        return Registration::Failed;
    // The object is exported before the name is asked for: whoever finds the name finds the object
    // behind it. The flag lets a second call, after the name was refused, go straight on to the
    // name.
    if (!m_objectRegistered)
        m_objectRegistered =
            m_bus.registerObject(objectPath, this, QDBusConnection::ExportAdaptors);
    if (!m_objectRegistered)
        return Registration::Failed;
    // The first copy keeps the name, as replacement is not allowed; a later one lines up behind it
    // instead of being turned away.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        m_bus.interface()->registerService(serviceName, QDBusConnectionInterface::QueueService,
                                           QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid())
        return Registration::Failed;
    switch (reply.value()) {
    case QDBusConnectionInterface::ServiceRegistered:
        m_nameRequested = true;
        return Registration::Owner;
    case QDBusConnectionInterface::ServiceQueued:
        // A place in the queue counts as a request too, so that the destructor gives it up.
        m_nameRequested = true;
        return Registration::Queued;
    case QDBusConnectionInterface::ServiceNotRegistered:
        break;
    }
    return Registration::Failed;
}

void Remote::Send() {
    // The reply goes out when this returns; the send itself waits for the event loop.
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT sendRequested(); }, Qt::QueuedConnection);
}

void Remote::OpenSettings() {
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT settingsRequested(); }, Qt::QueuedConnection);
}

QDBusVariant Remote::Get(const QString&, const QString& name) {
    // Sending the error marks the call as answered, so the empty value returned below does not
    // reach the caller.
    sendErrorReply(QDBusError::UnknownProperty, QStringLiteral("no property %1").arg(name));
    return {};
}

QVariantMap Remote::GetAll(const QString&) {
    // An empty map, not an error: asking for everything is valid on an object without properties.
    return {};
}

void Remote::Set(const QString&, const QString& name, const QDBusVariant&) {
    sendErrorReply(QDBusError::PropertyReadOnly,
                   QStringLiteral("property %1 cannot be written").arg(name));
}

void Remote::requestSend(const QDBusConnection& bus, QObject* context, const Answer& answer) {
    request(bus, true, context, answer);
}

void Remote::requestSettings(const QDBusConnection& bus, QObject* context, const Answer& answer) {
    request(bus, false, context, answer);
}

// The copy is called by its unique name, which the bus never starts a program for: only a copy
// the user started counts.
void Remote::request(const QDBusConnection& bus, bool send, QObject* context,
                     const Answer& answer) {
    const QString what =
        send ? QStringLiteral("send from") : QStringLiteral("open the settings of");
    if (!bus.isConnected()) {
        // The reply is made now, while the bus's last error is at hand, but delivered from the
        // event loop like the other outcomes.
        QMetaObject::invokeMethod(
            context, [answer, reply = noBus(bus)] { answer(reply); }, Qt::QueuedConnection);
        return;
    }
    // The proxy is a child of `context` and goes with it if that ends first; otherwise the
    // callback disposes of it.
    auto* busProxy = new BusProxy(busService, busPath, bus, context);
    whenFinished(
        busProxy->GetNameOwner(serviceName), busProxy,
        [bus, send, what, context, answer, busProxy](const QDBusPendingCallWatcher& owned) {
            busProxy->deleteLater();
            const QDBusPendingReply<QString> owner = owned;
            if (owner.isError()) {
                answer(failure(owner.error(), what));
                return;
            }
            // The owner's unique name is something like ":1.42". It belongs to one connection and
            // is not handed on, so if that copy ends now the call fails, and failure() words the
            // answer.
            auto* copy = new LemoraProxy(owner.value(), objectPath, bus, context);
            whenFinished(send ? copy->Send() : copy->OpenSettings(), copy,
                         [what, answer, copy](const QDBusPendingCallWatcher& answered) {
                             copy->deleteLater();
                             // Neither method returns a value, so the lack of an error is the
                             // whole answer. It says that the request was taken, not that the
                             // sending is done.
                             if (answered.isError())
                                 answer(failure(answered.error(), what));
                             else
                                 answer({RemoteReply::Outcome::Accepted, {}});
                         });
        });
}

} // namespace platform

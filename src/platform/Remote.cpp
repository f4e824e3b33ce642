/*
 * Carries requests between two starts of the program over the session bus. On the receiving side
 * the adaptor turns each method call into a queued signal of Remote; on the asking side request()
 * makes the call, waits, and sorts the answer into an outcome with a message. registerOnBus() has
 * to run before calls can arrive, and the destructor takes back whatever it obtained.
 */
#include "Remote.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>

namespace platform {

const QString Remote::serviceName = QStringLiteral("net.lemora.Lemora");
const QString Remote::objectPath = QStringLiteral("/net/lemora/Lemora");
// The adaptor's class info spells the same name out as a literal. The two have to agree, or a call
// made with interfaceName finds no method.
const QString Remote::interfaceName = QStringLiteral("net.lemora.Lemora");

namespace {

// The interface as the bus sees it.
class RemoteAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.lemora.Lemora")
public:
    explicit RemoteAdaptor(Remote* remote)
        : QDBusAbstractAdaptor(remote)
        , m_remote(remote) {}

public Q_SLOTS:
    void Send() {
        // The reply goes out when this returns; the send itself waits for the event loop.
        QMetaObject::invokeMethod(
            m_remote, [remote = m_remote] { Q_EMIT remote->sendRequested(); },
            Qt::QueuedConnection);
    }

    void OpenSettings() {
        QMetaObject::invokeMethod(
            m_remote, [remote = m_remote] { Q_EMIT remote->settingsRequested(); },
            Qt::QueuedConnection);
    }

private:
    Remote* m_remote;
};

// A D-Bus error text on one line: the caller prints it as one.
QString oneLine(QString text) {
    // Library messages may span lines: "a\nb\n" becomes "a b".
    return text.replace(QLatin1Char('\n'), QLatin1Char(' ')).trimmed();
}

} // namespace

Remote::Remote(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus)) {
    // The adaptor is a child of this object, which deletes it. It has to exist before
    // registerObject(), since ExportAdaptors exports the adaptors found among the object's
    // children.
    new RemoteAdaptor(this);
}

Remote::~Remote() {
    // The name goes before the object, so that no caller finds the name with nothing behind it.
    // interface() is null on a bus that never connected.
    if (m_nameRequested && m_bus.interface())
        m_bus.interface()->unregisterService(serviceName);
    if (m_objectRegistered)
        m_bus.unregisterObject(objectPath);
}

// Exports the object first and asks for the name second, so whoever finds the name also finds the
// methods. A repeated call after a failure keeps the export already made and asks for the name
// again.
Remote::Registration Remote::registerOnBus() {
    if (!m_bus.isConnected())
        return Registration::Failed;
    if (!m_objectRegistered)
        m_objectRegistered =
            m_bus.registerObject(objectPath, this, QDBusConnection::ExportAdaptors);
    if (!m_objectRegistered)
        return Registration::Failed;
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
        // A place in the queue has to be given back too, or the bus could still hand the name to
        // this connection after the object has gone; so the destructor treats it like ownership.
        m_nameRequested = true;
        return Registration::Queued;
    case QDBusConnectionInterface::ServiceNotRegistered:
        break;
    }
    return Registration::Failed;
}

RemoteReply Remote::requestSend(const QDBusConnection& bus) {
    return request(bus, QStringLiteral("Send"), QStringLiteral("send from"));
}

RemoteReply Remote::requestSettings(const QDBusConnection& bus) {
    return request(bus, QStringLiteral("OpenSettings"), QStringLiteral("open the settings of"));
}

// Blocks until the answer comes or the bus library's time limit ends the wait, which counts as
// Failed. Each way out but Accepted carries a message.
RemoteReply Remote::request(const QDBusConnection& bus, const QString& method,
                            const QString& what) {
    using Outcome = RemoteReply::Outcome;
    if (!bus.isConnected()) {
        // Without an address the bus library's own reason speaks of how it tried to start a
        // bus, which is beside the point: a running Lemora is reached through the session's.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            return {Outcome::NoBus, QStringLiteral("no running Lemora can be reached: there is "
                                                   "no session bus (DBUS_SESSION_BUS_ADDRESS "
                                                   "is not set)")};
        return {Outcome::NoBus,
                QStringLiteral("no running Lemora can be reached: the session bus does not "
                               "answer (%1)")
                    .arg(oneLine(bus.lastError().message()))};
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, method);
    // Only a copy the user started counts: the bus must not start one.
    call.setAutoStartService(false);
    const QDBusMessage answer = bus.call(call);
    // A reply says that the request was taken, not that it was carried out: the slot returns
    // before its queued signal is emitted.
    if (answer.type() == QDBusMessage::ReplyMessage)
        return {Outcome::Accepted, {}};
    const QString error = answer.errorName();
    if (error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return {Outcome::NoRunningCopy,
                QStringLiteral("no running Lemora to %1: nothing holds %2 on the session bus")
                    .arg(what, serviceName)};
    if (error == QLatin1String("org.freedesktop.DBus.Error.Disconnected"))
        return {
            Outcome::NoBus,
            QStringLiteral("the session bus went away (%1)").arg(oneLine(answer.errorMessage()))};
    return {Outcome::Failed, QStringLiteral("the running Lemora did not take the request (%1: %2)")
                                 .arg(error, oneLine(answer.errorMessage()))};
}

} // namespace platform

#include "Remote.moc"

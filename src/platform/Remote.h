#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

class LemoraAdaptor;
class PropertiesAdaptor;
class QDBusVariant;

namespace platform {

// What became of a request to the running copy.
struct RemoteReply {
    enum class Outcome { Accepted, NoBus, NoRunningCopy, Failed };
    Outcome outcome = Outcome::Failed;
    // Why it was not accepted, in one line for standard error; empty when accepted.
    QString message;
};

// The running copy's door on the session bus: the methods Send and OpenSettings of the
// interface net.lemora.Lemora on the object /net/lemora/Lemora, under the bus name
// net.lemora.Lemora. Another start of the program asks through it with requestSend() and
// requestSettings().
class Remote : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    enum class Registration {
        // The name is this copy's: requests come here.
        Owner,
        // Another copy holds the name; this one waits in the bus's queue and takes the name
        // over when that one ends, so a request always finds a copy while one runs.
        Queued,
        // No bus, or the bus refused: no request ever comes.
        Failed,
    };

    using Answer = std::function<void(const RemoteReply&)>;

    explicit Remote(QDBusConnection bus, QObject* parent = nullptr);
    ~Remote() override;

    // Exports the object and asks for the name.
    Registration registerOnBus();

    // Asks the copy that holds the name to send, without waiting: `answer` is called once from
    // the event loop, unless `context` has gone by then. Nothing is started on the bus's
    // behalf when no copy runs.
    static void requestSend(const QDBusConnection& bus, QObject* context, const Answer& answer);
    // Asks the copy that holds the name to open its 詳細設定 dialog, as requestSend() does.
    static void requestSettings(const QDBusConnection& bus, QObject* context, const Answer& answer);

    static const QString serviceName;
    static const QString objectPath;
    static const QString interfaceName;

Q_SIGNALS:
    // Send was called. Emitted from the event loop once the caller has been answered, so a
    // handler that opens a box does not keep the caller waiting.
    void sendRequested();
    // OpenSettings was called; emitted as sendRequested() is.
    void settingsRequested();

private:
    // The bus's methods, which the generated adaptors call.
    friend class ::LemoraAdaptor;
    friend class ::PropertiesAdaptor;
    void Send();
    void OpenSettings();
    // The object has no properties of its own, and what QtDBus would offer of the QObject
    // beneath (objectName) is no one's to change from outside.
    QDBusVariant Get(const QString& interface, const QString& name);
    QVariantMap GetAll(const QString& interface);
    void Set(const QString& interface, const QString& name, const QDBusVariant& value);

    // Calls `method` of the running copy; `what` says in the error what was asked for.
    static void request(const QDBusConnection& bus, bool send, QObject* context,
                        const Answer& answer);

    QDBusConnection m_bus;
    bool m_objectRegistered = false;
    bool m_nameRequested = false;
};

} // namespace platform

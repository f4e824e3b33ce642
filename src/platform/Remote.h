#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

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
class Remote : public QObject {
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

    explicit Remote(QDBusConnection bus, QObject* parent = nullptr);
    ~Remote() override;

    // Exports the object and asks for the name.
    Registration registerOnBus();

    // Asks the copy that holds the name to send, and waits for its answer. Nothing is started
    // on the bus's behalf when no copy runs.
    static RemoteReply requestSend(const QDBusConnection& bus);
    // Asks the copy that holds the name to open its 詳細設定 dialog, as requestSend() does.
    static RemoteReply requestSettings(const QDBusConnection& bus);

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
    // Calls the method of the running copy; `what` says in the error what was asked for.
    static RemoteReply request(const QDBusConnection& bus, const QString& method,
                               const QString& what);

    QDBusConnection m_bus;
    bool m_objectRegistered = false;
    bool m_nameRequested = false;
};

} // namespace platform

/*
 * Runs both ends of a D-Bus remote control inside one process: a test registers a Remote on one
 * named connection and calls it from another, over a bus started for this run. Caller and callee
 * share one thread, so requests are sent asynchronously and the tests then spin the event loop
 * until a reply or signal arrives; a blocking call would wait for an answer this same thread has
 * to give. Connection names are recorded as they are opened and dropped after each test, which
 * leaves the service name free for the next one.
 */
#include "PrivateBus.h"
#include "platform/Remote.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <optional>

using platform::Remote;
using platform::RemoteReply;

// Lets QVariant carry the enum, which addColumn and QFETCH need for the outcome column. It has to
// stand at global scope, outside the class.
Q_DECLARE_METATYPE(RemoteReply::Outcome)

// The running copy's side and the asking side, over a session bus of the test's own.
class TestRemote : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // A skip here skips the whole class, so a machine without a bus daemon reports no
        // failures.
        if (!m_bus.start())
            QSKIP("no bus of the test's own: dbus-daemon is missing or gave no address");
    }
    void cleanupTestCase() { m_bus.stop(); }
    // Runs after each test and each data row, when the test's local Remote objects are already
    // gone. Qt keeps a named connection open until it is disconnected by name, and connectToBus
    // hands back the existing one for a known name. Without this, the "name only" row would still
    // hold the service name when the "running" row expects to become Owner.
    void cleanup() {
        for (const QString& name : std::as_const(m_connections))
            QDBusConnection::disconnectFromBus(name);
        m_connections.clear();
    }

    // A handler that holds its event, as an error box does, must not hold the caller too.
    void answersBeforeTheSendRuns() {
        Remote remote(connection(QStringLiteral("copy")));
        QCOMPARE(remote.registerOnBus(), Remote::Registration::Owner);
        // Sent before the handler below is connected. Nothing is lost, since Remote gets the call
        // only once this thread's event loop runs, which first happens in QTRY_COMPARE.
        const QDBusPendingCall pending = callSend(connection(QStringLiteral("caller")));
        int sends = 0;
        bool answeredDuringTheSend = false;
        connect(&remote, &Remote::sendRequested, this, [&] {
            ++sends;
            // Spins a nested event loop while the signal is still being handled. If Remote replied
            // only after its signal returned, this would time out after 10 seconds and leave the
            // flag false.
            answeredDuringTheSend = QTest::qWaitFor([&] { return pending.isFinished(); }, 10000);
        });
        QTRY_COMPARE(sends, 1);
        QVERIFY(answeredDuringTheSend);
        QVERIFY2(!pending.isError(), qPrintable(pending.error().message()));
    }

    // Each method reaches its own signal, and only that one.
    void settingsAndSendAreToldApart() {
        auto remote = std::make_unique<Remote>(connection(QStringLiteral("copy")));
        QCOMPARE(remote->registerOnBus(), Remote::Registration::Owner);
        QSignalSpy sends(remote.get(), &Remote::sendRequested);
        QSignalSpy settings(remote.get(), &Remote::settingsRequested);
        // False asks for the settings. The reply may arrive before the signal is emitted, so the
        // count below is waited for.
        std::optional<RemoteReply> reply = asked(false, connection(QStringLiteral("asking")));
        QVERIFY(reply);
        QCOMPARE(reply->outcome, RemoteReply::Outcome::Accepted);
        QTRY_COMPARE(settings.count(), 1);
        QCOMPARE(sends.count(), 0);

        // Ending the Remote must give up the service name by itself, as its connection stays open
        // until cleanup.
        remote.reset();
        reply = asked(false, connection(QStringLiteral("caller")));
        QVERIFY(reply);
        QCOMPARE(reply->outcome, RemoteReply::Outcome::NoRunningCopy);
        QVERIFY2(reply->message.contains(QLatin1String("open the settings")),
                 qPrintable(reply->message));
    }

    // Nothing outside may change the object: not the QObject's own objectName, which QtDBus
    // would otherwise offer, nor anything else. The methods still answer.
    void propertyWritesAreRefused_data() {
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("property");
        QTest::newRow("objectName of our interface") << "net.lemora.Lemora"
                                                     << "objectName";
        QTest::newRow("objectName of no interface named") << ""
                                                          << "objectName";
        QTest::newRow("another interface") << "org.freedesktop.DBus.Peer"
                                           << "objectName";
        // An unknown property must be refused with the same PropertyReadOnly error as a real one.
        QTest::newRow("a property nobody has") << "net.lemora.Lemora"
                                               << "nothing";
    }
    void propertyWritesAreRefused() {
        QFETCH(QString, interface);
        QFETCH(QString, property);
        Remote remote(connection(QStringLiteral("copy")));
        QCOMPARE(remote.registerOnBus(), Remote::Registration::Owner);
        QSignalSpy sends(&remote, &Remote::sendRequested);
        const QDBusConnection caller = connection(QStringLiteral("caller"));
        const auto properties = [&](const QString& method, const QVariantList& arguments) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                Remote::serviceName, Remote::objectPath,
                QStringLiteral("org.freedesktop.DBus.Properties"), method);
            call.setArguments(arguments);
            return caller.asyncCall(call);
        };

        // Set takes two strings and a variant. The QDBusVariant wrapper makes the value travel as
        // a variant; a bare QString would give the call another signature.
        const QDBusPendingCall set = properties(
            QStringLiteral("Set"),
            {interface, property, QVariant::fromValue(QDBusVariant(QStringLiteral("x")))});
        QTRY_VERIFY(set.isFinished());
        QVERIFY(set.isError());
        QCOMPARE(set.error().type(), QDBusError::PropertyReadOnly);
        // The error reply alone would not prove that the object was left unchanged.
        QVERIFY(remote.objectName().isEmpty());
        const QDBusPendingCall get = properties(QStringLiteral("Get"), {interface, property});
        QTRY_VERIFY(get.isFinished());
        QVERIFY(get.isError());

        QVERIFY(!callSend(caller).isError());
        QTRY_COMPARE(sends.count(), 1);
    }

    // A second copy started normally keeps the first one's requests, and takes them over once
    // the first has ended.
    void aQueuedCopyTakesOverWhenTheOwnerEnds() {
        auto first = std::make_unique<Remote>(connection(QStringLiteral("first")));
        Remote second(connection(QStringLiteral("second")));
        QCOMPARE(first->registerOnBus(), Remote::Registration::Owner);
        // The bus keeps the second copy in line for the name instead of refusing it.
        QCOMPARE(second.registerOnBus(), Remote::Registration::Queued);
        QSignalSpy firstSends(first.get(), &Remote::sendRequested);
        QSignalSpy secondSends(&second, &Remote::sendRequested);
        const QDBusConnection caller = connection(QStringLiteral("caller"));

        QDBusPendingCall pending = callSend(caller);
        QTRY_COMPARE(firstSends.count(), 1);
        QTRY_VERIFY(pending.isFinished());
        QVERIFY(!pending.isError());
        QCOMPARE(secondSends.count(), 0);

        // The name passes to the next in the queue, so second becomes the owner without
        // registering again.
        first.reset();
        pending = callSend(caller);
        QTRY_COMPARE(secondSends.count(), 1);
        QTRY_VERIFY(pending.isFinished());
        QVERIFY2(!pending.isError(), qPrintable(pending.error().message()));
    }

    void requestSendTellsWhatBecameOfTheRequest_data() {
        QTest::addColumn<QString>("bus");
        QTest::addColumn<QString>("copy");
        QTest::addColumn<RemoteReply::Outcome>("outcome");
        using Outcome = RemoteReply::Outcome;
        QTest::newRow("no session bus") << "none"
                                        << "none" << Outcome::NoBus;
        QTest::newRow("no running copy") << "private"
                                         << "none" << Outcome::NoRunningCopy;
        QTest::newRow("a copy that has ended") << "private"
                                               << "ended" << Outcome::NoRunningCopy;
        // The bus can deliver the call here, but no object answers at the path, so the outcome is
        // Failed and not NoRunningCopy.
        QTest::newRow("the name held by something else") << "private"
                                                         << "name only" << Outcome::Failed;
        QTest::newRow("a running copy") << "private"
                                        << "running" << Outcome::Accepted;
    }
    void requestSendTellsWhatBecameOfTheRequest() {
        QFETCH(QString, bus);
        QFETCH(QString, copy);
        QFETCH(RemoteReply::Outcome, outcome);
        std::unique_ptr<Remote> remote;
        if (copy == QLatin1String("running") || copy == QLatin1String("ended")) {
            remote = std::make_unique<Remote>(connection(QStringLiteral("copy")));
            QCOMPARE(remote->registerOnBus(), Remote::Registration::Owner);
            // Registers first and then ends, leaving remote null, so no handler is connected
            // below.
            if (copy == QLatin1String("ended"))
                remote.reset();
        } else if (copy == QLatin1String("name only")) {
            // The temporary handle goes away at once, but the named connection keeps the service
            // name until cleanup.
            QVERIFY(connection(QStringLiteral("other")).registerService(Remote::serviceName));
        }
        int sends = 0;
        if (remote)
            connect(remote.get(), &Remote::sendRequested, this, [&] { ++sends; });

        // The copy answers from this thread: the request must not wait for it.
        const QString address = bus == QLatin1String("none")
                                    ? QStringLiteral("unix:path=/nonexistent")
                                    : m_bus.address();
        // Recorded by hand because connection() can only reach the test's own bus, and one row
        // needs an address where nothing listens.
        m_connections.append(QStringLiteral("asking"));
        const std::optional<RemoteReply> answered =
            asked(true, QDBusConnection::connectToBus(address, QStringLiteral("asking")));
        QVERIFY(answered);
        const RemoteReply& reply = *answered;

        QCOMPARE(reply.outcome, outcome);
        if (outcome == RemoteReply::Outcome::Accepted) {
            QVERIFY(reply.message.isEmpty());
            QTRY_COMPARE(sends, 1);
        } else {
            QVERIFY(!reply.message.isEmpty());
            QVERIFY2(!reply.message.contains(QLatin1Char('\n')), qPrintable(reply.message));
        }
    }

private:
    // The answer to a request, which never comes within the call; none when it did, or when
    // none came within the bound.
    static std::optional<RemoteReply> asked(bool send, const QDBusConnection& bus) {
        QObject context;
        std::optional<RemoteReply> reply;
        const auto take = [&](const RemoteReply& r) { reply = r; };
        if (send)
            Remote::requestSend(bus, &context, take);
        else
            Remote::requestSettings(bus, &context, take);
        // A reply already set means the callback ran inside the request, which counts as a failure
        // just like a minute without an answer.
        if (reply || !QTest::qWaitFor([&] { return reply.has_value(); }, 60000))
            return std::nullopt;
        return reply;
    }

    // Each new name gives a separate connection with its own identity on the bus, so one process
    // can play several programs. A failed connection is only warned about and still returned.
    QDBusConnection connection(const QString& name) {
        m_connections.append(name);
        QDBusConnection made = QDBusConnection::connectToBus(m_bus.address(), name);
        if (!made.isConnected())
            qWarning() << "cannot connect to the test's bus:" << made.lastError().message();
        return made;
    }

    // Calls the method directly, bypassing requestSend, so the tests see the raw D-Bus reply.
    static QDBusPendingCall callSend(const QDBusConnection& caller) {
        return caller.asyncCall(
            QDBusMessage::createMethodCall(Remote::serviceName, Remote::objectPath,
                                           Remote::interfaceName, QStringLiteral("Send")));
    }

    PrivateBus m_bus;
    QStringList m_connections;
};

// Provides a QCoreApplication, whose event loop delivers the D-Bus traffic, without needing a
// display.
QTEST_GUILESS_MAIN(TestRemote)
#include "tst_remote.moc"

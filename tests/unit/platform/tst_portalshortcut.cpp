/*
 * Tests the portal-backed global shortcut and its fallback wrapper over D-Bus, first against a
 * real KDE portal stack and then against a portal scripted inside the test. Each real-desktop test
 * starts its own session bus and services, while the scripted tests share one bus started in
 * initTestCase. A test opens a named client connection, builds a shortcut on it and registers. It
 * then polls, because registration ends only when the portal's signals have passed through the
 * event loop. Key presses come from xdotool in the real-desktop tests and from hand-made Activated
 * signals or a fake fallback in the others.
 */
#include "XClient.h"
#include "XvfbServer.h"

#include "platform/FallbackGlobalShortcut.h"
#include "platform/PortalGlobalShortcut.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <deque>
#include <memory>
#include <optional>
#include <sys/prctl.h>

using namespace platform;

namespace {

// The keysym of a Latin letter equals its character code, so 0x63 is lowercase c. It is turned
// into a keycode in initTestCase, since grabs and key events work with keycodes.
constexpr xcb_keysym_t XK_c = 0x63;
// The same modifiers as in ctrlShiftC, in the X server's terms. The two must change together, or
// keyHeld() would ask about another combination than the shortcut binds.
constexpr uint16_t ctrlShift = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
constexpr QKeyCombination ctrlShiftC(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_C);
// An upper bound for one wait, not a delay: the polling macros and qWaitFor return as soon as
// their condition holds, so a generous value costs time only when a test fails.
constexpr int waitMs = 20000;

// ScriptedPortal claims the same service name and object path as the real portal, so the shortcut
// under test needs no setting to talk to either. They do not collide, since each lives on a bus of
// its own.
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString desktopPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString applicationId = QStringLiteral("net.lemora.Lemora");

// Blocks until xdotool has ended. A missing xdotool gives a negative result from execute() and so
// counts as a failed press, not as a key nobody heard.
bool press(const QString& keys) {
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}) == 0;
}

// A child that ends with the test, however the test ends.
void startChild(QProcess& process, const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment) {
    // Runs in the child between fork and exec. The kernel then sends SIGTERM once the parent is
    // gone, which also covers a crashed test, where no destructor gets to stop the child.
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.setProcessEnvironment(environment);
    // Only the error output is passed through to the test's log. Standard output stays readable
    // from here, which startBus() needs to get the bus address.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
}

// Asks politely first and kills after ten seconds. The last wait reaps a killed child and returns
// at once for one that has already ended. A process that was never started is left alone, so this
// may be called after a failed setup.
void stopChild(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000))
        process.kill();
    process.waitForFinished();
}

// A session bus of the test's own, its socket and configuration in `folder`. It has no
// service directories, so it starts nothing by itself. Empty address when it failed.
QString startBus(QProcess& daemon, const QString& folder, const QProcessEnvironment& environment) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    QFile config(folder + QStringLiteral("/bus.conf"));
    if (program.isEmpty() || !config.open(QIODevice::WriteOnly))
        return {};
    // The daemon picks a socket name inside the folder, so the address is known only from what it
    // prints. The policy lets any client own any name, which the scripted portal needs to claim
    // the portal's.
    config.write(QStringLiteral(R"(<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>)")
                     .arg(folder)
                     .toUtf8());
    // Closing flushes the text to disk. It has to happen before the daemon starts, or the daemon
    // could read an incomplete configuration.
    config.close();
    // With --nofork the QProcess is the daemon itself and not a parent that exits at once, so
    // stopChild() ends the right process. The address goes to descriptor 1, which is read below.
    startChild(daemon, program,
               {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1")},
               environment);
    if (!daemon.waitForStarted())
        return {};
    // Output may come in pieces, so this waits for a whole line and not just for some bytes. If
    // the daemon exits or stays silent for ten seconds, waitForReadyRead() returns false and the
    // caller gets an empty address.
    while (!daemon.canReadLine()) {
        if (!daemon.waitForReadyRead(10000))
            return {};
    }
    return QString::fromUtf8(daemon.readLine().trimmed());
}

// The desktop side as Debian 12 has it: xdg-desktop-portal with the KDE backend, which binds
// the keys through kglobalaccel, on a session bus of its own with a fresh configuration, since
// a key saved by an earlier run beats the one asked for.
class DesktopPortal {
public:
    // `savedShortcuts`: a kglobalshortcutsrc as the user's desktop settings left it.
    explicit DesktopPortal(const QByteArray& savedShortcuts = {}) {
        // Any early return from here on leaves m_failure at its initial text, so a test that
        // checks failure() first stops there and does not go on with half a desktop.
        const QString config = m_home.filePath(QStringLiteral("config"));
        const QString runtime = m_home.filePath(QStringLiteral("runtime"));
        if (!QDir().mkpath(config) || !QDir().mkpath(runtime) ||
            !QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return;
        // The file is closed at the end of this block, before any service starts, so kglobalaccel
        // finds the saved keys complete when it reads its configuration.
        if (!savedShortcuts.isEmpty()) {
            QFile saved(config + QStringLiteral("/kglobalshortcutsrc"));
            if (!saved.open(QIODevice::WriteOnly) || saved.write(savedShortcuts) < 0)
                return;
        }
        // Starts from the test's own environment and overrides only what must differ. The home,
        // configuration and runtime folders point into the temporary one, so the services neither
        // read nor change the settings of whoever runs the tests.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // The KDE backend offers GlobalShortcuts only on a KDE desktop.
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
        // Has the Qt services connect to the X display, even if the test's environment names
        // another platform for Qt programs.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_address = startBus(m_daemon, m_home.path(), environment);
        if (m_address.isEmpty())
            return;
        // Added only after the bus is up, since the address is not known earlier. The services
        // started below inherit it and so meet on this bus, not on the session bus of the machine.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        // A connection apart from the ones the tests use, kept for watching which names appear on
        // the bus. Its fixed name has to be released in the destructor, or the next DesktopPortal
        // would be handed the old, dead connection.
        m_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(m_address, QStringLiteral("desktop-watcher")));

        // Each service is up before the next one needs it, and all before the test asks.
        const struct {
            QString program;
            QStringList arguments;
            QString name;
        } services[] = {
            {QStringLiteral("kglobalaccel5"), {}, QStringLiteral("org.kde.kglobalaccel")},
            {QStringLiteral("/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde"),
             {},
             QStringLiteral("org.freedesktop.impl.portal.desktop.kde")},
            {QStringLiteral("/usr/libexec/xdg-desktop-portal"),
             {QStringLiteral("-r")},
             portalService},
        };
        // A started process is not yet a usable service, so each round goes on only when the
        // service's name is owned on the bus. For example, the portal is launched only once
        // org.freedesktop.impl.portal.desktop.kde is registered.
        for (const auto& service : services) {
            auto& process = m_services.emplace_back(std::make_unique<QProcess>());
            startChild(*process, service.program, service.arguments, environment);
            if (!process->waitForStarted() ||
                !QTest::qWaitFor(
                    [&] { return m_bus->interface()->isServiceRegistered(service.name).value(); },
                    waitMs)) {
                // Replaces the initial text, which would blame the bus. The services already
                // started stay in m_services and are stopped by the destructor.
                m_failure = service.program +
                            QStringLiteral(" did not come up (it is in the Debian packages "
                                           "libkf5globalaccel-bin, xdg-desktop-portal-kde and "
                                           "xdg-desktop-portal)");
                return;
            }
        }
        // Reached only when every service owns its name, so an empty failure() means that the
        // whole desktop is up.
        m_failure.clear();
    }

    // Takes things down in the reverse order of their start: the portal, its backend,
    // kglobalaccel, then the watcher's connection and last the bus. Stopping the bus first would
    // cut the services off while they still run. After a partial setup the missing pieces are
    // skipped.
    ~DesktopPortal() {
        std::for_each(m_services.rbegin(), m_services.rend(), [](auto& p) { stopChild(*p); });
        m_bus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("desktop-watcher"));
        stopChild(m_daemon);
    }

    // Why the desktop is not up; empty once it is.
    QString failure() const { return m_failure; }
    QString address() const { return m_address; }

private:
    // Declared first and so destroyed last, which keeps the folder with the bus socket and the
    // configuration in place until the processes using it are gone.
    QTemporaryDir m_home;
    QProcess m_daemon;
    QString m_address;
    // Held by pointer because there is no connection until the bus has given its address; null if
    // the setup stopped before that.
    std::unique_ptr<QDBusConnection> m_bus;
    // QProcess can be neither copied nor moved, so the vector holds pointers and may grow without
    // touching running processes.
    std::vector<std::unique_ptr<QProcess>> m_services;
    QString m_failure = QStringLiteral("the session bus did not start");
};

// A portal that answers as told, for the answers the real one does not give on demand: a
// refusal, an answer held back, a session the desktop ends. Each Response is sent before the
// call that asked for it returns, as a busy portal may do. It serves from a thread of its own,
// so that a blocking call of the test's thread is answered.
class ScriptedPortal : public QDBusVirtualObject {
public:
    // What the portal says to a request: a response code, no answer until release(), or an
    // error in place of the call's reply.
    enum Answer : int { Held = -1, CallFails = -2 };

    // A method call as it arrived, with its object path. The path tells which session a Close was
    // meant for.
    struct Call {
        QString member;
        QString path;
        QVariantList arguments;
    };

    // The object is registered before the service name, so a client that sees the name already
    // finds something that answers. The two flags choose which interfaces exist; calls to a
    // missing one get an UnknownMethod error.
    ScriptedPortal(const QString& address, bool hasShortcuts, bool hasRegistry)
        : m_connection(QDBusConnection::connectToBus(address, QStringLiteral("scripted-portal")))
        , m_hasShortcuts(hasShortcuts)
        , m_hasRegistry(hasRegistry) {
        m_connection.registerVirtualObject(desktopPath, this, QDBusConnection::SubPath);
        m_thread.start();
        moveToThread(&m_thread);
        m_connection.registerService(portalService);
    }

    ~ScriptedPortal() override {
        // Must come first: it ends the thread that handles calls, so no call can arrive while the
        // members are being destroyed. It does nothing if the test has already called it.
        leaveTheBus();
        // Drops this object's own reference, so that disconnectFromBus() really closes the
        // connection. The next test's portal then opens a new one under the same name.
        m_connection = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(QStringLiteral("scripted-portal"));
    }

    // As when the portal's process ends: its name and its objects go.
    void leaveTheBus() {
        // A stopped thread means that the portal has already left, so a second call returns here.
        // No Closed signal is sent on the way out, so clients can learn of it only from the name
        // losing its owner.
        if (!m_thread.isRunning())
            return;
        m_connection.unregisterService(portalService);
        m_connection.unregisterObject(desktopPath, QDBusConnection::UnregisterTree);
        m_thread.quit();
        m_thread.wait();
    }

    // The next answers to calls of `member`, in order; every other request succeeds.
    void answer(const QString& member, std::initializer_list<int> answers) {
        // Appended to what is still queued, so calls add up. With {1} queued for CreateSession,
        // the first request is answered with code 1 and the second one, finding the queue empty,
        // with 0.
        QMutexLocker lock(&m_mutex);
        m_answers[member].insert(m_answers[member].end(), answers);
    }

    // Returns a copy made under the lock, so a test can look through it while the portal's thread
    // goes on recording.
    QList<Call> calls() const {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }

    // Takes no lock itself, since calls() does and the mutex is not recursive. Calls that were
    // answered with an error are counted too.
    int count(const QString& member) const {
        const QList<Call> all = calls();
        return static_cast<int>(std::count_if(all.begin(), all.end(),
                                              [&](const Call& c) { return c.member == member; }));
    }

    // The path of the latest CreateSession, replaced by the next one. Read it again after a second
    // registration.
    QString sessionPath() const {
        QMutexLocker lock(&m_mutex);
        return m_sessionPath;
    }

    // ListShortcuts answers with the program's shortcut, as a desktop that kept it does.
    void keepShortcuts() {
        QMutexLocker lock(&m_mutex);
        m_keepsShortcuts = true;
    }

    // Answers the request or the property read held back, with success.
    void release() {
        QMutexLocker lock(&m_mutex);
        // A default-constructed message is not a ReplyMessage, so the type tells whether a
        // property read is waiting. It is reset after sending, so the next release() goes to the
        // held request. Call this only after the request has arrived, which a test can see from
        // count().
        if (m_heldReply.type() == QDBusMessage::ReplyMessage) {
            m_connection.send(m_heldReply);
            m_heldReply = QDBusMessage();
            return;
        }
        respond(m_heldRequest, 0, m_heldResults);
    }

    // Takes no lock, because respond() calls it with the mutex already held. Tests call it
    // directly from their own thread.
    void emitSignal(const QString& path, const QString& interface, const QString& name,
                    const QVariantList& arguments) {
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
        signal.setArguments(arguments);
        m_connection.send(signal);
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        // Held until the call is fully dealt with. So once count() shows a call, its held request
        // or reply is already stored and release() can answer it.
        QMutexLocker lock(&m_mutex);
        m_calls.append({message.member(), message.path(), message.arguments()});
        const QString interface = message.interface();
        const QVariantList arguments = message.arguments();
        // A read of a property of GlobalShortcuts. Without that interface the condition fails and
        // the read ends in the error reply further down, as on a portal that lacks it.
        if (interface == QLatin1String("org.freedesktop.DBus.Properties") && m_hasShortcuts &&
            arguments.value(0).toString() == shortcutsInterface) {
            const QDBusMessage version =
                message.createReply({QVariant::fromValue(QDBusVariant(uint{1}))});
            auto& queued = m_answers[message.member()];
            // Of the queued answers only Held matters for a property read. Here the method's own
            // reply is kept back, whereas a held request gets its reply at once and lacks only the
            // Response signal.
            if (!queued.empty() && queued.front() == Held) {
                queued.pop_front();
                m_heldReply = version;
                return true;
            }
            m_connection.send(version);
            return true;
        }
        // Without the registry, Register falls through to the error reply. The call has been
        // recorded by then in either case, so a test sees that it was made.
        if (interface == QLatin1String("org.freedesktop.host.portal.Registry") && m_hasRegistry)
            return reply(message, {});
        if (interface == QLatin1String("org.freedesktop.portal.Session"))
            return reply(message, {});
        // The arguments are checked for emptiness because the options are taken from the last one
        // below.
        if (interface != shortcutsInterface || !m_hasShortcuts || arguments.isEmpty())
            return fail(message);

        // The caller's name and the tokens give the request's path and the session's.
        const QString sender = message.service().mid(1).replace(QLatin1Char('.'), '_');
        const auto options = qdbus_cast<QVariantMap>(arguments.constLast());
        const QString request =
            QStringLiteral("%1/request/%2/%3")
                .arg(desktopPath, sender, options.value(QStringLiteral("handle_token")).toString());
        QVariantMap results;
        if (message.member() == QLatin1String("CreateSession")) {
            // Set as soon as the session is asked for, even if the answer is then a refusal or is
            // held back.
            m_sessionPath =
                QStringLiteral("%1/session/%2/%3")
                    .arg(desktopPath, sender,
                         options.value(QStringLiteral("session_handle_token")).toString());
            results.insert(QStringLiteral("session_handle"), m_sessionPath);
        }
        // The id has to match the one given in shortcutOn(), or the shortcut under test would not
        // recognise its own binding. The results are filled in whatever the code, so a refused
        // list still carries the shortcut.
        if (message.member() == QLatin1String("ListShortcuts") && m_keepsShortcuts)
            results.insert(
                QStringLiteral("shortcuts"),
                QVariant::fromValue(platform::PortalShortcuts{{QStringLiteral("send"), {}}}));
        int answer = 0;
        auto& queued = m_answers[message.member()];
        if (!queued.empty()) {
            answer = queued.front();
            queued.pop_front();
        }
        // Checked before anything is sent, so a failing call gets an error reply and no Response.
        // The negative values are both dealt with by the next branch, so the cast to unsigned sees
        // only real response codes.
        if (answer == CallFails)
            return fail(message);
        if (answer == Held) {
            m_heldRequest = request;
            m_heldResults = results;
        } else {
            // Sent before the method's reply. A client that subscribes only after reading the
            // request path from the reply would miss it; it has to work out the path from its own
            // token beforehand.
            respond(request, static_cast<uint>(answer), results);
        }
        return reply(message, {QVariant::fromValue(QDBusObjectPath(request))});
    }

private:
    bool reply(const QDBusMessage& message, const QVariantList& arguments) {
        m_connection.send(message.createReply(arguments));
        return true;
    }
    bool fail(const QDBusMessage& message) {
        m_connection.send(message.createErrorReply(QDBusError::UnknownMethod,
                                                   QStringLiteral("not offered here")));
        return true;
    }
    // Code 0 is success, 1 a cancellation by the user and 2 any other end. Called with the mutex
    // held, so it must not lock.
    void respond(const QString& request, uint code, const QVariantMap& results) {
        emitSignal(request, QStringLiteral("org.freedesktop.portal.Request"),
                   QStringLiteral("Response"), {code, results});
    }

    QDBusConnection m_connection;
    QThread m_thread;
    const bool m_hasShortcuts;
    const bool m_hasRegistry;
    // Guards the calls, queued answers, session path and held messages, which the test's thread
    // and the portal's both use. Mutable so that the const readers can lock it.
    mutable QMutex m_mutex;
    QList<Call> m_calls;
    std::map<QString, std::deque<int>> m_answers;
    QString m_sessionPath;
    bool m_keepsShortcuts = false;
    QString m_heldRequest;
    QVariantMap m_heldResults;
    QDBusMessage m_heldReply;
};

// The other way to the key, which the test presses itself.
class FakeFallback : public GlobalShortcut {
public:
    // Succeeds at once, unlike the portal's way. The count only grows, so a test can tell a
    // fallback that was never used from one that was registered and let go.
    bool registerShortcut() override {
        ++registrations;
        registered = true;
        return true;
    }
    void unregisterShortcut() override { registered = false; }
    bool isRegistered() const override { return registered; }
    QString description() const override { return QStringLiteral("the fallback"); }
    // Emits directly, so a test may compare its spy right afterwards without waiting. Without a
    // registration nothing is emitted, as with a key that is not held.
    void press() {
        if (registered)
            Q_EMIT activated();
    }

    bool registered = false;
    int registrations = 0;
};

} // namespace

class TestPortalShortcut : public QObject {
    Q_OBJECT
private:
    // Stands for another program on the display: it tries to grab the key to see whether it is
    // free, and it takes the focus to see whether a press gets through.
    XClient other;
    xcb_keycode_t keyC = 0;
    QProcess scriptedBus;
    QString scriptedAddress;
    QTemporaryDir scriptedBusFolder;
    QStringList connections;

    // Numbers the connections client0, client1 and so on, because connectToBus() with a name
    // already in use returns the existing connection. The names are kept so that cleanup() can
    // close them all.
    QDBusConnection clientOn(const QString& address) {
        const QString name = QStringLiteral("client%1").arg(connections.size());
        connections << name;
        return QDBusConnection::connectToBus(address, name);
    }

    // The id is the one ScriptedPortal lists and the saved-settings test writes in its file;
    // changing it here means changing it there as well.
    std::unique_ptr<PortalGlobalShortcut> shortcutOn(const QDBusConnection& bus) {
        return std::make_unique<PortalGlobalShortcut>(bus, ctrlShiftC, QStringLiteral("send"),
                                                      QStringLiteral("送信"));
    }

    // The probe's answer, which never comes within the call; empty when none came. An answer
    // after the context has gone is not taken.
    std::optional<bool> probed(const QDBusConnection& bus) {
        QObject context;
        std::optional<bool> answer;
        PortalGlobalShortcut::probe(bus, applicationId, &context, [&](bool a) { answer = a; });
        // An answer that is already there when probe() returns counts as none, so a test comparing
        // with true or false fails if the probe ever answers within the call.
        if (answer || !QTest::qWaitFor([&] { return answer.has_value(); }, waitMs))
            return std::nullopt;
        return answer;
    }

    // The portal's shortcut with `fallback` behind it, on the bus.
    std::unique_ptr<FallbackGlobalShortcut> withFallbackOn(const QDBusConnection& bus,
                                                           FakeFallback*& fallback) {
        auto owned = std::make_unique<FakeFallback>();
        // Taken before ownership moves into the returned shortcut. The test may use this pointer
        // only as long as that shortcut lives.
        fallback = owned.get();
        return std::make_unique<FallbackGlobalShortcut>(
            shortcutOn(bus),
            [bus](QObject* context, const std::function<void(bool)>& answer) {
                PortalGlobalShortcut::probe(bus, applicationId, context, answer);
            },
            std::move(owned));
    }

    // Whether some client holds Ctrl+Shift+C on the display, so that `other` cannot take it.
    // `other` holds the key for a moment: ask only while no client is about to grab it.
    bool keyHeld() {
        if (!other.grabKey(keyC, ctrlShift))
            return true;
        other.ungrabKey(keyC, ctrlShift);
        return false;
    }

    // Whether a press of Ctrl+Shift+C reaches the focused window of `other`.
    bool pressReachesTheFocusedProgram() {
        // Focus first, then drop the presses heard so far, so that only the press made below can
        // satisfy the wait. A key grabbed by another client would not arrive here.
        other.takeFocus();
        other.takeKeyPresses();
        if (!press(QStringLiteral("ctrl+shift+c")))
            return false;
        return QTest::qWaitFor(
            [&] {
                const auto heard = other.takeKeyPresses();
                return std::find(heard.begin(), heard.end(), keyC) != heard.end();
            },
            waitMs);
    }

private Q_SLOTS:
    void initTestCase() {
        keyC = other.keycodeOf(XK_c);
        QVERIFY(keyC != 0);
        scriptedAddress = startBus(scriptedBus, scriptedBusFolder.path(),
                                   QProcessEnvironment::systemEnvironment());
        QVERIFY(!scriptedAddress.isEmpty());
    }

    void cleanupTestCase() { stopChild(scriptedBus); }

    // Runs after each data row too, and after a failed check. The test's local shortcuts are
    // destroyed by then, so their connections can be closed, and the numbering starts again from
    // client0.
    void cleanup() {
        for (const QString& name : std::as_const(connections))
            QDBusConnection::disconnectFromBus(name);
        connections.clear();
        other.ungrabEveryKey();
    }

    // With the desktop's portal ----------------------------------------------------------------

    void theDesktopsKeyActivates() {
        DesktopPortal desktop;
        QVERIFY2(desktop.failure().isEmpty(), qPrintable(desktop.failure()));
        const QDBusConnection bus = clientOn(desktop.address());
        QCOMPARE(probed(bus), std::optional<bool>(true));

        const auto shortcut = shortcutOn(bus);
        QSignalSpy activated(shortcut.get(), &GlobalShortcut::activated);
        // True means only that the request is on its way. The binding is there once isRegistered()
        // turns true, and only then can keyHeld() be asked without getting in the way of the grab.
        QVERIFY(shortcut->registerShortcut());
        QTRY_VERIFY_WITH_TIMEOUT(shortcut->isRegistered(), waitMs);
        QVERIFY(keyHeld());
        QVERIFY(press(QStringLiteral("ctrl+shift+c")));
        QTRY_COMPARE_WITH_TIMEOUT(activated.size(), 1, waitMs);
    }

    // The key is the desktop's only while registered, however often the option is toggled.
    void unregisteringFreesTheKeyAndRegisteringTakesItAgain() {
        DesktopPortal desktop;
        QVERIFY2(desktop.failure().isEmpty(), qPrintable(desktop.failure()));
        auto shortcut = shortcutOn(clientOn(desktop.address()));
        QSignalSpy activated(shortcut.get(), &GlobalShortcut::activated);
        for (int round = 1; round <= 2; ++round) {
            // Registering twice in a row must count as once: each round expects exactly one more
            // activation, so one after the first press and two after the second.
            QVERIFY(shortcut->registerShortcut());
            QVERIFY(shortcut->registerShortcut());
            QTRY_VERIFY_WITH_TIMEOUT(shortcut->isRegistered(), waitMs);
            QVERIFY(keyHeld());
            QVERIFY(press(QStringLiteral("ctrl+shift+c")));
            QTRY_COMPARE_WITH_TIMEOUT(activated.size(), round, waitMs);

            shortcut->unregisterShortcut();
            // The shortcut gives up its state at once, but the desktop releases the key in its own
            // time, hence a plain check here and a wait for the key below.
            QVERIFY(!shortcut->isRegistered());
            QTRY_VERIFY_WITH_TIMEOUT(!keyHeld(), waitMs);
            QVERIFY(pressReachesTheFocusedProgram());
            // Lets any activation still on its way be delivered, so that the count below would
            // show a press that wrongly reached the shortcut.
            QCoreApplication::processEvents();
            QCOMPARE(activated.size(), round);
        }
        QVERIFY(shortcut->registerShortcut());
        QTRY_VERIFY_WITH_TIMEOUT(shortcut->isRegistered(), waitMs);
        // Destroying a registered shortcut must free the key just as unregistering does.
        shortcut.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!keyHeld(), waitMs);
    }

    // The binding keeps its name from one run to the next, so a key the user chose for it in
    // the desktop's settings is the one that works.
    void aKeyChosenInTheDesktopsSettingsIsKept() {
        // The entry gives the key in force first, then the default. The shortcut still asks for
        // Ctrl+Shift+C, but the saved Ctrl+Alt+X has to win.
        DesktopPortal desktop("[lemora]\n_k_friendly_name=lemora\n"
                              "send=Ctrl+Alt+X,Ctrl+Shift+C,送信\n");
        QVERIFY2(desktop.failure().isEmpty(), qPrintable(desktop.failure()));
        const auto shortcut = shortcutOn(clientOn(desktop.address()));
        QSignalSpy activated(shortcut.get(), &GlobalShortcut::activated);
        QVERIFY(shortcut->registerShortcut());
        QTRY_VERIFY_WITH_TIMEOUT(shortcut->isRegistered(), waitMs);
        QVERIFY(press(QStringLiteral("ctrl+alt+x")));
        QTRY_COMPARE_WITH_TIMEOUT(activated.size(), 1, waitMs);
        // The key that was asked for stays free, which shows that the saved one replaced it and
        // was not added to it.
        QVERIFY(!keyHeld());
    }

    // With a scripted portal -------------------------------------------------------------------

    void probe_data() {
        QTest::addColumn<bool>("portal");
        QTest::addColumn<bool>("hasShortcuts");
        QTest::addColumn<bool>("hasRegistry");
        QTest::newRow("no portal on the bus") << false << false << false;
        QTest::newRow("a portal without GlobalShortcuts") << true << false << true;
        QTest::newRow("a portal with GlobalShortcuts") << true << true << false;
        QTest::newRow("a portal with GlobalShortcuts and the host registry")
            << true << true << true;
    }
    void probe() {
        QFETCH(bool, portal);
        QFETCH(bool, hasShortcuts);
        QFETCH(bool, hasRegistry);
        std::unique_ptr<ScriptedPortal> scripted;
        if (portal)
            scripted = std::make_unique<ScriptedPortal>(scriptedAddress, hasShortcuts, hasRegistry);
        const QDBusConnection bus = clientOn(scriptedAddress);
        // The expected answer is simply whether the portal has GlobalShortcuts. A missing registry
        // must not turn the answer into false, as the row without one shows.
        QCOMPARE(probed(bus), std::optional<bool>(hasShortcuts));
        if (hasRegistry) {
            // Before any other call, since the first one fixes the caller's application id.
            const auto calls = scripted->calls();
            QVERIFY(!calls.isEmpty());
            QCOMPARE(calls.constFirst().member, QStringLiteral("Register"));
            QCOMPARE(calls.constFirst().arguments.value(0).toString(), applicationId);
        }
        // A connection that could not be made must still give an answer, and again not within the
        // call.
        QCOMPARE(probed(clientOn(QStringLiteral("unix:path=/nonexistent"))),
                 std::optional<bool>(false));
    }

    // Only our session's own shortcut counts, and only while it is bound. Every signal of the
    // portal arrives in the order sent, so an answer that has arrived shows the presses sent
    // before it were heard.
    void activatedComesFromOurBindingOnly() {
        ScriptedPortal portal(scriptedAddress, true, false);
        const auto shortcut = shortcutOn(clientOn(scriptedAddress));
        QSignalSpy activated(shortcut.get(), &GlobalShortcut::activated);
        QVERIFY(shortcut->registerShortcut());
        QTRY_VERIFY_WITH_TIMEOUT(shortcut->isRegistered(), waitMs);
        const QString session = portal.sessionPath();
        const auto activate = [&](const QString& path, const QString& id) {
            portal.emitSignal(
                desktopPath, shortcutsInterface, QStringLiteral("Activated"),
                {QVariant::fromValue(QDBusObjectPath(path)), id, qulonglong{1}, QVariantMap()});
        };
        // A foreign session, then a foreign id, then the right pair: of the three only the last
        // may count, which gives the one activation expected below.
        activate(session + QStringLiteral("x"), QStringLiteral("send"));
        activate(session, QStringLiteral("other"));
        activate(session, QStringLiteral("send"));
        // The desktop ends the session, as when the user removes the binding.
        portal.emitSignal(session, QStringLiteral("org.freedesktop.portal.Session"),
                          QStringLiteral("Closed"), {QVariantMap()});
        // Closed was sent after the presses, so once it has taken effect they have all been
        // handled and the count is final.
        QTRY_VERIFY_WITH_TIMEOUT(!shortcut->isRegistered(), waitMs);
        QCOMPARE(activated.size(), 1);

        // The session is closed but its path is still known here. This press must be ignored, so
        // the count stays at 1 until a press arrives for the new session.
        activate(session, QStringLiteral("send"));
        QVERIFY(shortcut->registerShortcut());
        QTRY_VERIFY_WITH_TIMEOUT(shortcut->isRegistered(), waitMs);
        QCOMPARE(activated.size(), 1);
        activate(portal.sessionPath(), QStringLiteral("send"));
        QTRY_COMPARE_WITH_TIMEOUT(activated.size(), 2, waitMs);
    }

    void aRefusalIsSilentAndTheNextRegistrationAsksAgain_data() {
        QTest::addColumn<QString>("member");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("sessionClosed");
        QTest::newRow("the user cancels the session") << "CreateSession" << 1 << false;
        QTest::newRow("the session fails") << "CreateSession" << 2 << false;
        QTest::newRow("no GlobalShortcuts behind the portal")
            << "CreateSession" << int{ScriptedPortal::CallFails} << false;
        QTest::newRow("the user cancels the binding") << "BindShortcuts" << 1 << true;
        QTest::newRow("the binding fails")
            << "BindShortcuts" << int{ScriptedPortal::CallFails} << true;
    }
    void aRefusalIsSilentAndTheNextRegistrationAsksAgain() {
        QFETCH(QString, member);
        QFETCH(int, answer);
        QFETCH(bool, sessionClosed);
        ScriptedPortal portal(scriptedAddress, true, false);
        portal.answer(member, {answer});
        const auto shortcut = shortcutOn(clientOn(scriptedAddress));
        QVERIFY(shortcut->registerShortcut());
        // Holds for every row, since the portal's answer can take effect only when the event loop
        // runs.
        QVERIFY(!shortcut->isRegistered());
        // While the first attempt is underway, registering again changes nothing; once it was
        // refused, registering asks anew.
        const auto askAgain = [&] {
            // Called again at each poll on purpose. Only one refusal is queued, so the second
            // CreateSession succeeds and no third is needed.
            shortcut->registerShortcut();
            return portal.count(QStringLiteral("CreateSession")) == 2;
        };
        QTRY_VERIFY_WITH_TIMEOUT(askAgain(), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(shortcut->isRegistered(), waitMs);
        // A session made for the refused binding serves nothing and is closed.
        QCOMPARE(portal.count(QStringLiteral("Close")), sessionClosed ? 1 : 0);
    }

    void aSessionUnregisteredBeforeItArrives_data() {
        QTest::addColumn<bool>("registeredAgain");
        QTest::newRow("is closed when it arrives") << false;
        QTest::newRow("registered again, is bound when it arrives") << true;
    }
    void aSessionUnregisteredBeforeItArrives() {
        QFETCH(bool, registeredAgain);
        ScriptedPortal portal(scriptedAddress, true, false);
        portal.answer(QStringLiteral("CreateSession"), {ScriptedPortal::Held});
        const auto shortcut = shortcutOn(clientOn(scriptedAddress));
        QVERIFY(shortcut->registerShortcut());
        // The request has to reach the portal before the test goes on, or release() would find
        // nothing held to answer.
        QTRY_COMPARE_WITH_TIMEOUT(portal.count(QStringLiteral("CreateSession")), 1, waitMs);
        shortcut->unregisterShortcut();
        if (registeredAgain)
            QVERIFY(shortcut->registerShortcut());
        portal.release();
        if (registeredAgain) {
            QTRY_VERIFY_WITH_TIMEOUT(shortcut->isRegistered(), waitMs);
            QCOMPARE(portal.count(QStringLiteral("Close")), 0);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(portal.count(QStringLiteral("Close")), 1, waitMs);
            QCOMPARE(portal.calls().constLast().path, portal.sessionPath());
            QCOMPARE(portal.count(QStringLiteral("BindShortcuts")), 0);
            QVERIFY(!shortcut->isRegistered());
        }
        // Registering again while the first session is pending must take over that session and not
        // ask for another.
        QCOMPARE(portal.count(QStringLiteral("CreateSession")), 1);
    }

    // KDE opens its shortcut settings at every binding: a desktop that has the shortcut from
    // an earlier start is not asked to bind it again; one whose list fails is.
    void aKeptShortcutIsNotBoundAgain_data() {
        QTest::addColumn<bool>("kept");
        QTest::addColumn<int>("listAnswer");
        QTest::addColumn<int>("bindings");
        QTest::newRow("kept from an earlier start") << true << 0 << 0;
        QTest::newRow("not kept") << false << 0 << 1;
        QTest::newRow("the list fails") << true << int{ScriptedPortal::CallFails} << 1;
        // The code must outweigh the content: the list arrives with the shortcut in it, but with
        // code 2, so the shortcut has to be bound all the same.
        QTest::newRow("the list is refused") << true << 2 << 1;
    }
    void aKeptShortcutIsNotBoundAgain() {
        QFETCH(bool, kept);
        QFETCH(int, listAnswer);
        QFETCH(int, bindings);
        ScriptedPortal portal(scriptedAddress, true, false);
        if (kept)
            portal.keepShortcuts();
        portal.answer(QStringLiteral("ListShortcuts"), {listAnswer});
        const auto shortcut = shortcutOn(clientOn(scriptedAddress));
        QSignalSpy activated(shortcut.get(), &GlobalShortcut::activated);
        QVERIFY(shortcut->registerShortcut());
        QTRY_VERIFY_WITH_TIMEOUT(shortcut->isRegistered(), waitMs);
        QCOMPARE(portal.count(QStringLiteral("ListShortcuts")), 1);
        QCOMPARE(portal.count(QStringLiteral("BindShortcuts")), bindings);
        // A binding taken over from the list has to react to presses just like a new one, so every
        // row ends with an activation.
        portal.emitSignal(desktopPath, shortcutsInterface, QStringLiteral("Activated"),
                          {QVariant::fromValue(QDBusObjectPath(portal.sessionPath())),
                           QStringLiteral("send"), qulonglong{1}, QVariantMap()});
        QTRY_COMPARE_WITH_TIMEOUT(activated.size(), 1, waitMs);
    }

    void aPortalThatEndsTakesTheBindingWithIt() {
        ScriptedPortal portal(scriptedAddress, true, false);
        const auto shortcut = shortcutOn(clientOn(scriptedAddress));
        QVERIFY(shortcut->registerShortcut());
        QTRY_VERIFY_WITH_TIMEOUT(shortcut->isRegistered(), waitMs);
        // No Closed signal comes with this, so the shortcut has to notice that the service name
        // has lost its owner.
        portal.leaveTheBus();
        QTRY_VERIFY_WITH_TIMEOUT(!shortcut->isRegistered(), waitMs);
    }

    // With the fallback behind the portal --------------------------------------------------------

    void theFallbackTakesTheKeyWhereThePortalFails_data() {
        QTest::addColumn<bool>("portal");
        QTest::addColumn<bool>("hasShortcuts");
        QTest::addColumn<QString>("member");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("throughPortal");
        QTest::newRow("no portal on the bus") << false << false << "" << 0 << false;
        QTest::newRow("a portal without GlobalShortcuts") << true << false << "" << 0 << false;
        QTest::newRow("the session fails") << true << true << "CreateSession" << 2 << false;
        QTest::newRow("no GlobalShortcuts behind the portal")
            << true << true << "CreateSession" << int{ScriptedPortal::CallFails} << false;
        QTest::newRow("the user cancels the binding")
            << true << true << "BindShortcuts" << 1 << false;
        QTest::newRow("the binding fails")
            << true << true << "BindShortcuts" << int{ScriptedPortal::CallFails} << false;
        QTest::newRow("the portal binds the key") << true << true << "" << 0 << true;
    }
    void theFallbackTakesTheKeyWhereThePortalFails() {
        QFETCH(bool, portal);
        QFETCH(bool, hasShortcuts);
        QFETCH(QString, member);
        QFETCH(int, answer);
        QFETCH(bool, throughPortal);
        std::unique_ptr<ScriptedPortal> scripted;
        if (portal) {
            scripted = std::make_unique<ScriptedPortal>(scriptedAddress, hasShortcuts, false);
            if (!member.isEmpty())
                scripted->answer(member, {answer});
        }
        FakeFallback* fallback = nullptr;
        const auto shortcut = withFallbackOn(clientOn(scriptedAddress), fallback);
        QSignalSpy activated(shortcut.get(), &GlobalShortcut::activated);
        QVERIFY(shortcut->registerShortcut());
        // True in every row, because the wrapper counts as registered whichever way holds the key.
        // Which one it is shows in the two checks below.
        QTRY_VERIFY_WITH_TIMEOUT(shortcut->isRegistered(), waitMs);
        QCOMPARE(shortcut->isFallingBack(), !throughPortal);
        QCOMPARE(fallback->registered, !throughPortal);
        if (throughPortal) {
            scripted->emitSignal(desktopPath, shortcutsInterface, QStringLiteral("Activated"),
                                 {QVariant::fromValue(QDBusObjectPath(scripted->sessionPath())),
                                  QStringLiteral("send"), qulonglong{1}, QVariantMap()});
            QTRY_COMPARE_WITH_TIMEOUT(activated.size(), 1, waitMs);
            return;
        }
        fallback->press();
        // No wait is needed, as the fake's signal passes through the wrapper within the call.
        QCOMPARE(activated.size(), 1);
        // A session made for the failed binding serves nothing and is closed.
        if (member == QLatin1String("BindShortcuts"))
            QTRY_COMPARE_WITH_TIMEOUT(scripted->count(QStringLiteral("Close")), 1, waitMs);

        // The fallback follows the option from now on; the portal is not asked again.
        shortcut->unregisterShortcut();
        QVERIFY(!fallback->registered);
        QVERIFY(!shortcut->isRegistered());
        QVERIFY(shortcut->registerShortcut());
        QVERIFY(fallback->registered);
        QVERIFY(shortcut->isRegistered());
        // Still a single session after registering a second time. Where the portal has no
        // GlobalShortcuts, none may ever have been asked for.
        if (scripted)
            QCOMPARE(scripted->count(QStringLiteral("CreateSession")), hasShortcuts ? 1 : 0);
    }

    // Asked at construction, the portal answers later; meanwhile neither way holds the key, and
    // the option's changes are followed once it has answered.
    void nothingWaitsForThePortalsAnswer_data() {
        QTest::addColumn<bool>("tickedWhenAnswered");
        QTest::newRow("ticked when the portal answers") << true;
        QTest::newRow("unticked when the portal answers") << false;
    }
    void nothingWaitsForThePortalsAnswer() {
        QFETCH(bool, tickedWhenAnswered);
        ScriptedPortal portal(scriptedAddress, true, false);
        // Holds back the probe's property read, so the wrapper does not yet know which way to use.
        portal.answer(QStringLiteral("Get"), {ScriptedPortal::Held});
        FakeFallback* fallback = nullptr;
        const auto shortcut = withFallbackOn(clientOn(scriptedAddress), fallback);
        QVERIFY(shortcut->registerShortcut());
        // Once the read has been counted its reply is stored, so release() below has something to
        // send.
        QTRY_COMPARE_WITH_TIMEOUT(portal.count(QStringLiteral("Get")), 1, waitMs);
        QVERIFY(!shortcut->isRegistered());
        if (!tickedWhenAnswered)
            shortcut->unregisterShortcut();
        portal.release();
        if (tickedWhenAnswered) {
            QTRY_VERIFY_WITH_TIMEOUT(shortcut->isRegistered(), waitMs);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(
                !shortcut->isFallingBack() && portal.count(QStringLiteral("Get")) == 1, waitMs);
            QCoreApplication::processEvents();
            // An answer that arrives while the option is off must not lead to a session. Only the
            // registration that follows may ask for one.
            QCOMPARE(portal.count(QStringLiteral("CreateSession")), 0);
            QVERIFY(shortcut->registerShortcut());
            QTRY_VERIFY_WITH_TIMEOUT(shortcut->isRegistered(), waitMs);
        }
        QVERIFY(!shortcut->isFallingBack());
        // Counted over the whole test, so even a short use of the fallback while the answer was
        // pending would show.
        QCOMPARE(fallback->registrations, 0);
    }

    void aBindingThatEndsHandsTheKeyToTheFallback() {
        ScriptedPortal portal(scriptedAddress, true, false);
        FakeFallback* fallback = nullptr;
        const auto shortcut = withFallbackOn(clientOn(scriptedAddress), fallback);
        QVERIFY(shortcut->registerShortcut());
        QTRY_VERIFY_WITH_TIMEOUT(shortcut->isRegistered(), waitMs);
        QVERIFY(!fallback->registered);
        portal.leaveTheBus();
        // The change of hands happens without a new registerShortcut(): the option is still on, so
        // the wrapper has to register the fallback by itself when the binding is lost.
        QTRY_VERIFY_WITH_TIMEOUT(fallback->registered, waitMs);
        QVERIFY(shortcut->isRegistered());
        QVERIFY(shortcut->isFallingBack());
    }
};

LEMORA_XVFB_TEST_MAIN(TestPortalShortcut)
#include "tst_portalshortcut.moc"

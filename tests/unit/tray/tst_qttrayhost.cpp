#include "PrivateBus.h"
#include "tray/QtTrayHost.h"
#include "tray/StatusNotifierTrayWatch.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

using tray::QtTrayHost;

namespace {

const QString WatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

// The part of a StatusNotifierWatcher that tells whether a tray host has registered.
class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered CONSTANT)
public:
    explicit Watcher(bool hostRegistered)
        : m_hostRegistered(hostRegistered) {}
    bool isHostRegistered() const { return m_hostRegistered; }

private:
    bool m_hostRegistered;
};

} // namespace

Q_DECLARE_METATYPE(QSystemTrayIcon::ActivationReason)

// The desktop's tray is asked over a session bus of the test's own.
class TestQtTrayHost : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        if (!m_bus.start())
            QSKIP("no bus of the test's own: dbus-daemon is missing or gave no address");
        // Qt reads it when the session bus is first asked for, which nothing has done yet.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }
    void cleanupTestCase() { m_bus.stop(); }

    void drawsMenusWhereAStatusNotifierHostIsRegistered_data() {
        QTest::addColumn<bool>("watcher");
        QTest::addColumn<bool>("hostRegistered");
        QTest::newRow("no watcher") << false << false;
        QTest::newRow("watcher without a host") << true << false;
        QTest::newRow("watcher with a host") << true << true;
    }
    void drawsMenusWhereAStatusNotifierHostIsRegistered() {
        QFETCH(bool, watcher);
        QFETCH(bool, hostRegistered);
        QDBusConnection connection =
            QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("watcher"));
        QVERIFY(connection.isConnected());
        // The watcher answers from this thread, so a question that waited would not be answered.
        Watcher answering(hostRegistered);
        if (watcher) {
            QVERIFY(connection.registerObject(QStringLiteral("/StatusNotifierWatcher"), &answering,
                                              QDBusConnection::ExportAllProperties));
            QVERIFY(connection.registerService(WatcherService));
        }
        QtTrayHost host;
        QSignalSpy known(&host, &QtTrayHost::drawsMenusKnown);
        QVERIFY(!host.drawsMenus());
        QTRY_COMPARE(known.size(), 1);
        const bool draws = host.drawsMenus();
        QCOMPARE(known.front().front().toBool(), draws);
        connection.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
        connection.unregisterService(WatcherService);
        QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
        QCOMPARE(draws, hostRegistered);
    }

    // Where the tray draws the menu, its opening is the right press; the one the tray reports
    // itself would be a second.
    void theMenuOpeningIsTheRightPress() {
        QtTrayHost host;
        QSignalSpy activated(&host, &QtTrayHost::activated);
        QMenu first;
        QMenu second;
        for (QMenu* menu : {&first, &second})
            menu->addAction(QStringLiteral("Cancel"));
        const auto open = [](QMenu& menu) {
            menu.popup(QPoint(10, 10));
            menu.close();
        };
        host.setMenu(&first);
        host.setMenu(&second);
        open(first);
        QCOMPARE(activated.size(), 0);
        open(second);
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.front().front().value<QSystemTrayIcon::ActivationReason>(),
                 QSystemTrayIcon::Context);
        host.setMenu(nullptr);
        open(second);
        QCOMPARE(activated.size(), 1);
    }

    // Qt's answer for a StatusNotifierItem tray can change with the watcher on the bus and with
    // each host that registers or leaves it; every one is told.
    void aStatusNotifierTrayComingOrGoingIsTold() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        tray::StatusNotifierTrayWatch watch(bus);
        QSignalSpy changed(&watch, &tray::TrayWatch::changed);
        // The watch subscribes from the event loop; a question on the same connection is
        // answered after its subscriptions.
        QCoreApplication::processEvents();
        QVERIFY(!bus.interface()->isServiceRegistered(WatcherService).value());

        QDBusConnection watcher =
            QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("tray"));
        QVERIFY(watcher.isConnected());
        const auto hostSignal = [&](const char* name) {
            return watcher.send(QDBusMessage::createSignal(QStringLiteral("/StatusNotifierWatcher"),
                                                           WatcherService, QLatin1String(name)));
        };
        QVERIFY(watcher.registerService(WatcherService));
        QTRY_COMPARE(changed.size(), 1);
        QVERIFY(hostSignal("StatusNotifierHostRegistered"));
        QTRY_COMPARE(changed.size(), 2);
        QVERIFY(hostSignal("StatusNotifierHostUnregistered"));
        QTRY_COMPARE(changed.size(), 3);
        QVERIFY(watcher.unregisterService(WatcherService));
        QTRY_COMPARE(changed.size(), 4);
        QDBusConnection::disconnectFromBus(QStringLiteral("tray"));
    }

private:
    PrivateBus m_bus;
};

QTEST_MAIN(TestQtTrayHost)
#include "tst_qttrayhost.moc"

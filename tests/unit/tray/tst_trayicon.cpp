/*
 * Checks that TrayIcon passes its status, visibility and menu on to the tray, and turns the tray's
 * presses into its own signals. The icon owns a RecordingTrayHost, through which the tests read
 * what the desktop would show and press the icon. Presses reach the listeners only from the event
 * loop, so tests on them drain the loop before counting. The menu has two ways: a tray that draws
 * menus is handed it, otherwise popUpMenu() opens it here.
 */
#include "RecordingTrayHost.h"
#include "tray/TrayIcon.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using tray::TrayIcon;

namespace {

// Converted to the same format as RecordingTrayHost::pictureImage(), because QImages of different
// formats do not compare equal. The sizes must agree too, so the resource has to be 32 by 32.
QImage resourceImage(const QString& name) {
    return QImage(QStringLiteral(":/icons/%1.png").arg(name), "PNG")
        .convertToFormat(QImage::Format_ARGB32);
}

// True once everything queued on the loop before the call has been delivered.
bool drained(QObject* context) {
    // Shared with the queued call, which may still run after the wait has given up and this
    // function has returned.
    auto ran = std::make_shared<bool>(false);
    // Qt delivers queued calls of one thread in the order they were posted, so when this one runs
    // the earlier ones have run. If it does not within five seconds, the result is false.
    QMetaObject::invokeMethod(
        context, [ran] { *ran = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([ran] { return *ran; }, 5000);
}

} // namespace

Q_DECLARE_METATYPE(TrayIcon::Status)
Q_DECLARE_METATYPE(QSystemTrayIcon::ActivationReason)

class TestTrayIcon : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        auto host = std::make_unique<RecordingTrayHost>();
        // Taken before the move, which leaves the unique_ptr empty. The icon owns the host from
        // then on, so the pointer is good only until cleanup().
        m_host = host.get();
        m_icon = std::make_unique<TrayIcon>(std::move(host));
    }
    void cleanup() { m_icon.reset(); }

    void iconShowsOnlyWhileShownWithTheLastStatus() {
        QVERIFY(!m_host->isVisible());
        QVERIFY(!m_icon->status());

        m_icon->show();
        QVERIFY(m_host->isVisible());
        QVERIFY(m_icon->isVisible());
        QCOMPARE(m_host->toolTip(), QStringLiteral("Lemora"));
        // With no status set yet the icon is shown with its tip but without a picture.
        QCOMPARE(m_host->picture(), qint64(0));

        m_icon->setStatus(TrayIcon::Status::Ready);
        // The key stands for this very picture, not its looks. It is compared twice below: while
        // hidden, to see that the tray was told nothing, and at the end, to see that the picture
        // is reused.
        const qint64 ready = m_host->picture();
        QVERIFY(ready != 0);

        m_icon->hide();
        QVERIFY(!m_host->isVisible());
        QVERIFY(!m_icon->isVisible());
        // Kept, but the tray is not told while the icon is away.
        m_icon->setStatus(TrayIcon::Status::Received);
        QCOMPARE(m_icon->status(), TrayIcon::Status::Received);
        QCOMPARE(m_host->picture(), ready);

        m_icon->show();
        QVERIFY(m_host->isVisible());
        QCOMPARE(m_host->timesShown(), 2);
        QCOMPARE(m_host->pictureImage(), resourceImage(QStringLiteral("received")));

        // The same status shows the very same picture again, not a copy of it.
        m_icon->setStatus(TrayIcon::Status::Ready);
        QCOMPARE(m_host->picture(), ready);
    }

    void statusSetBeforeShowingIsShownFromTheStart_data() {
        QTest::addColumn<TrayIcon::Status>("status");
        QTest::addColumn<QString>("resource");
        QTest::newRow("ready") << TrayIcon::Status::Ready << "ready";
        QTest::newRow("sent") << TrayIcon::Status::Sent << "sent";
        QTest::newRow("received") << TrayIcon::Status::Received << "received";
        QTest::newRow("taken") << TrayIcon::Status::Taken << "taken";
    }
    void statusSetBeforeShowingIsShownFromTheStart() {
        QFETCH(TrayIcon::Status, status);
        QFETCH(QString, resource);
        m_icon->setStatus(status);
        QVERIFY(!m_host->isVisible());
        m_icon->show();
        QVERIFY(m_host->isVisible());
        QCOMPARE(m_host->pictureImage(), resourceImage(resource));
    }

    void pressesAreDeliveredFromTheLoop_data() {
        QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        QTest::newRow("left press") << QSystemTrayIcon::Trigger << 1 << 0;
        QTest::newRow("right press") << QSystemTrayIcon::Context << 0 << 1;
        // A double click counts as neither a left nor a right press.
        QTest::newRow("double click") << QSystemTrayIcon::DoubleClick << 0 << 0;
        QTest::newRow("middle button") << QSystemTrayIcon::MiddleClick << 0 << 0;
        QTest::newRow("unknown") << QSystemTrayIcon::Unknown << 0 << 0;
    }
    void pressesAreDeliveredFromTheLoop() {
        QFETCH(QSystemTrayIcon::ActivationReason, reason);
        QFETCH(int, left);
        QFETCH(int, right);
        QSignalSpy leftPressed(m_icon.get(), &TrayIcon::leftPressed);
        QSignalSpy rightPressed(m_icon.get(), &TrayIcon::rightPressed);
        m_icon->show();
        m_host->press(reason);
        // Not from within the tray's own signal.
        QCOMPARE(leftPressed.size() + rightPressed.size(), 0);
        QVERIFY(drained(m_icon.get()));
        QCOMPARE(leftPressed.size(), left);
        QCOMPARE(rightPressed.size(), right);
    }

    void noPressesWhileNotShown_data() {
        QTest::addColumn<QString>("situation");
        QTest::newRow("never shown") << "never shown";
        QTest::newRow("hidden again") << "hidden again";
        // The icon is visible when pressed but gone before the loop runs, so a check made only at
        // the time of the press would let these presses through.
        QTest::newRow("hidden before delivery") << "hidden before delivery";
    }
    void noPressesWhileNotShown() {
        QFETCH(QString, situation);
        QSignalSpy leftPressed(m_icon.get(), &TrayIcon::leftPressed);
        QSignalSpy rightPressed(m_icon.get(), &TrayIcon::rightPressed);
        if (situation == "hidden again") {
            m_icon->show();
            m_icon->hide();
        }
        if (situation == "hidden before delivery")
            m_icon->show();
        m_host->press(QSystemTrayIcon::Trigger);
        m_host->press(QSystemTrayIcon::Context);
        if (situation == "hidden before delivery")
            m_icon->hide();
        // Presses arrive late even when they are delivered, so counting zero without draining
        // first would prove nothing.
        QVERIFY(drained(m_icon.get()));
        QCOMPARE(leftPressed.size(), 0);
        QCOMPARE(rightPressed.size(), 0);
    }

    void menuGoesToATrayThatDrawsIt_data() {
        QTest::addColumn<bool>("trayDrawsMenus");
        QTest::addColumn<bool>("menuBeforeShow");
        QTest::newRow("StatusNotifierItem, menu first") << true << true;
        QTest::newRow("StatusNotifierItem, menu while shown") << true << false;
        QTest::newRow("XEmbed") << false << true;
        QTest::newRow("StatusNotifierItem told late") << false << false;
    }
    void menuGoesToATrayThatDrawsIt() {
        QFETCH(bool, trayDrawsMenus);
        QFETCH(bool, menuBeforeShow);
        // The icon from init() will not do here, since its host was built as one that does not
        // draw menus.
        auto owned = std::make_unique<RecordingTrayHost>(trayDrawsMenus);
        RecordingTrayHost* host = owned.get();
        TrayIcon icon(std::move(owned));
        QMenu menu;
        menu.addAction(QStringLiteral("Cancel"));
        if (menuBeforeShow)
            icon.setMenu(&menu);
        icon.show();
        if (!menuBeforeShow)
            icon.setMenu(&menu);
        // The desktop's answer may come after the icon has been shown with its menu.
        const bool toldLate = QByteArray(QTest::currentDataTag()) == "StatusNotifierItem told late";
        if (toldLate) {
            // Until the desktop answers, the menu is held back from the tray; the answer alone
            // must hand it over, with no second setMenu(). The flag then follows, so the checks
            // below expect a tray that draws menus.
            QCOMPARE(host->menu(), nullptr);
            host->learnDrawsMenus();
            trayDrawsMenus = true;
        }
        QCOMPARE(host->menu(), trayDrawsMenus ? &menu : nullptr);
        // A menu set beforehand must reach the tray before the icon becomes visible, not just
        // after.
        if (menuBeforeShow)
            QCOMPARE(host->menuWhenShown(), trayDrawsMenus ? &menu : nullptr);

        // Where the menu opens, it is closed as soon as it shows, so exec() returns.
        QSignalSpy opened(&menu, &QMenu::aboutToShow);
        QPoint openedAt;
        // aboutToShow comes before the menu is on screen, so closing it there would be too early.
        // The queued call runs in the menu's own loop, where its position is settled as well.
        connect(&menu, &QMenu::aboutToShow, &menu, [&] {
            QMetaObject::invokeMethod(
                &menu,
                [&] {
                    openedAt = menu.pos();
                    menu.close();
                },
                Qt::QueuedConnection);
        });
        const QPoint at(100, 120);
        icon.popUpMenu(at);
        // Where the tray draws the menu, popUpMenu() must open nothing, or the user would see two.
        QCOMPARE(opened.size(), trayDrawsMenus ? 0 : 1);
        if (!trayDrawsMenus)
            QCOMPARE(openedAt, at);
    }

private:
    // Not owned: it points into m_icon, and each init() sets it anew.
    RecordingTrayHost* m_host = nullptr;
    std::unique_ptr<TrayIcon> m_icon;
};

QTEST_MAIN(TestTrayIcon)
#include "tst_trayicon.moc"

/*
 * Drives the main window through hiding, restoring, tray presses and received texts, and checks
 * the window, the icon and the clipboard after each. init() builds a fresh window around a
 * RecordingTrayHost, through which a test presses the icon or takes the tray away. Texts come in
 * over a real socket or as signals emitted on the window's listener, while the window's own
 * outgoing connection ends at m_peerListener. The first paint sets the status to Ready, so tests
 * show the window and wait for that before they act. Error boxes are collected in m_boxes, and
 * cleanup() fails when it finds one.
 */
#include "FakeShortcut.h"
#include "RecordingTrayHost.h"
#include "window/MainWindow.h"

#include "platform/ErrorBox.h"
#include "platform/QtClipboard.h"
#include "transfer/Listener.h"
#include "transfer/OutgoingConnection.h"
#include "tray/TrayIcon.h"

#include <QAction>
#include <QCheckBox>
#include <QCursor>
#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QWindow>

using Status = tray::TrayIcon::Status;
using transfer::OutgoingConnection;

// Lets a status travel in a QVariant, which the Status columns of the data tables and QFETCH rely
// on.
Q_DECLARE_METATYPE(tray::TrayIcon::Status)

// The window's tray handlers with a recording tray in place of the desktop's, real sockets on
// 127.0.0.1 and the in-process clipboard.
class TestWindowTray : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // One listener serves the whole run. No port is given, so the system picks a free one, and
    // makeWindow() passes it to each window as the destination port.
    void initTestCase() { QVERIFY(m_peerListener.listen(QHostAddress::LocalHost)); }

    // A tray that does not draw menus itself is the usual case; a test that needs another kind
    // calls makeWindow() again, which replaces this window.
    void init() { makeWindow(false); }

    void cleanup() {
        m_peers.clear();
        m_window.reset();
        // Connections the window made are still queued here. They are drained until
        // nextPendingConnection() gives null, so none is carried into the next test.
        while (QTcpSocket* peer = m_peerListener.nextPendingConnection())
            delete peer;
        // The message expression may be evaluated even when the check holds, and front() must not
        // be called on an empty list, hence the second isEmpty().
        QVERIFY2(m_boxes.isEmpty(), m_boxes.isEmpty() ? "" : m_boxes.front().constData());
    }

    void firstPaintHidesWhenAskedAndShowsReady_data() {
        QTest::addColumn<bool>("toTray");
        QTest::newRow("起動時にタスクトレイ格納 on") << true;
        QTest::newRow("off") << false;
    }
    void firstPaintHidesWhenAskedAndShowsReady() {
        QFETCH(bool, toTray);
        // The box has its effect at the first paint, so it is set before show().
        control<QCheckBox>("startInTrayBox")->setChecked(toTray);
        m_window->show();
        QTRY_COMPARE(m_window->trayIcon().status(), Status::Ready);
        QCOMPARE(m_window->isInTray(), toTray);
        QCOMPARE(m_window->isVisible(), !toTray);
        QCOMPARE(m_tray->isVisible(), toTray);
        // With the window shown there is no visible icon, so picture and tip are compared for the
        // tray row alone.
        if (toTray) {
            QVERIFY(shows(Status::Ready));
            // No link is had in this test: the raw wire, and the tip says so.
            QCOMPARE(m_tray->toolTip(), QStringLiteral("Lemora — 宛先へは暗号化せずに送信"));
        }
    }

    // Sent and the ticked box are set after the first paint. If a repaint ran the first paint's
    // work again, Ready would come back and the window would go to the tray, so both checks would
    // notice.
    void laterPaintsChangeNothing() {
        m_window->show();
        QTRY_COMPARE(m_window->trayIcon().status(), Status::Ready);
        m_window->program().setStatus(core::Status::Sent);
        control<QCheckBox>("startInTrayBox")->setChecked(true);
        // repaint() paints before it returns, so the checks below need no wait.
        m_window->repaint();
        QVERIFY(m_window->isVisible());
        QVERIFY(!m_window->isInTray());
        QCOMPARE(m_window->trayIcon().status(), Status::Sent);
    }

    // The status changes while no icon is visible. Received differs from the Ready of the first
    // paint, so an icon drawn from the older status would fail the picture check.
    void statusSetWhileShownAppearsAtTheNextHiding() {
        m_window->show();
        QTRY_COMPARE(m_window->trayIcon().status(), Status::Ready);
        m_window->program().setStatus(core::Status::Received);
        QVERIFY(!m_tray->isVisible());
        control<QPushButton>("hideButton")->click();
        QVERIFY(!m_window->isVisible());
        QVERIFY(m_tray->isVisible());
        QVERIFY(shows(Status::Received));
    }

    void hideRestoreHideKeepsOneIcon() {
        hideToTray();
        control<QPushButton>("hideButton")->click(); // a second hide while in the tray: nothing
        control<QAction>("restoreAction")->trigger();
        QVERIFY(!m_window->isInTray());
        QVERIFY(m_window->isVisible());
        QVERIFY(!m_tray->isVisible());
        // A received text while shown changes nothing in the tray; the next hiding shows it.
        m_window->program().setStatus(core::Status::Received);
        control<QPushButton>("hideButton")->click();
        // Two showings: one from hideToTray() and one from the last click. The click made while
        // already in the tray adds none.
        QCOMPARE(m_tray->timesShown(), 2);
        QVERIFY(m_tray->isVisible());
        QVERIFY(shows(Status::Received));
    }

    // 詳細設定(S)…, 送信先 and 受信履歴 stand above the separator; 詳細設定 opens the dialog while
    // the window stays in the tray; a second choice brings the same dialog back rather than
    // another.
    void menuOpensPeerSettings() {
        hideToTray();
        const QList<QAction*> items = control<QMenu>("trayMenu")->actions();
        // The checks below go by position: 2 is the settings item, 3 and 4 the submenus, 5 the
        // separator. An item added to the menu shifts these indexes.
        QCOMPARE(items.size(), 7);
        QCOMPARE(items[2]->objectName(), QStringLiteral("peerSettingsAction"));
        QCOMPARE(items[2]->text(), QStringLiteral("詳細設定(&S)…"));
        QCOMPARE(items[3]->menu(), control<QMenu>("destinationsMenu"));
        QCOMPARE(items[4]->menu(), control<QMenu>("historyMenu"));
        // This window is new and has received nothing, so the history has nothing to offer yet.
        QVERIFY(!items[4]->isEnabled());
        QVERIFY(items[5]->isSeparator());
        items[2]->trigger();
        auto* dialog = m_window->findChild<QDialog*>(QStringLiteral("peerSettingsDialog"));
        if (dialog == nullptr)
            QFAIL("the menu item opened no dialog");
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("詳細設定"));
        QVERIFY(m_window->isInTray());
        // Rejecting hides the dialog but does not destroy it: the same pointer is used after the
        // second trigger, and the count of one shows that no other dialog was made.
        dialog->reject();
        items[2]->trigger();
        QCOMPARE(m_window->findChildren<QDialog*>().size(), 1);
        QVERIFY(dialog->isVisible());
        dialog->reject();
    }

    void withoutATrayHidingMinimises_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("▽, no tray from the start") << "button";
        QTest::newRow("起動時にタスクトレイ格納, no tray from the start") << "first paint";
        QTest::newRow("▽, the tray went while shown") << "tray went while shown";
    }
    void withoutATrayHidingMinimises() {
        QFETCH(QString, how);
        // The first two rows lose the tray before the window is shown; the third loses it once the
        // first paint is over.
        if (how != "tray went while shown")
            m_tray->setAvailable(false);
        control<QCheckBox>("startInTrayBox")->setChecked(how == "first paint");
        m_window->show();
        QTRY_COMPARE(m_window->trayIcon().status(), Status::Ready);
        if (how == "tray went while shown") {
            m_tray->setAvailable(false);
            // A shown window is left as it is.
            QVERIFY(!m_window->isMinimized());
        }
        // In the "first paint" row the ticked box alone asks for hiding, so a click would hide
        // what the row is about.
        if (how != "first paint")
            control<QPushButton>("hideButton")->click();
        QVERIFY(m_window->isMinimized());
        QVERIFY(m_window->isVisible());
        QVERIFY(!m_window->isInTray());
        // Minimising stands in for the tray here, so the icon must not have appeared even for a
        // moment.
        QCOMPARE(m_tray->timesShown(), 0);
        QCOMPARE(minimise(), QStringLiteral("offered"));
    }

    // What the window manager is told, on the shown window itself: the window is never
    // recreated (hidden) for it.
    void minimiseIsOfferedExactlyWhileThereIsNoTray() {
        m_window->show();
        QTRY_COMPARE(m_window->trayIcon().status(), Status::Ready);
        QCOMPARE(minimise(), QStringLiteral("not offered"));
        // Kept for the comparison further down: a recreated window would have a different QWindow.
        const QWindow* handle = m_window->windowHandle();
        QVERIFY(handle != nullptr);
        m_tray->setAvailable(false);
        QTRY_COMPARE(minimise(), QStringLiteral("offered"));
        m_tray->setAvailable(true);
        QTRY_COMPARE(minimise(), QStringLiteral("not offered"));
        QCOMPARE(m_window->windowHandle(), handle);
        QVERIFY(m_window->isVisible());
        QVERIFY(!m_window->isMinimized());

        // A window made while there is no tray offers it from its first showing.
        makeWindow(false, false);
        m_window->show();
        // Read at once, without the waiting used above, so an offer that came only later would
        // fail.
        QCOMPARE(minimise(), QStringLiteral("offered"));
    }

    void trayGoneWhileHiddenBringsTheWindowBackMinimised() {
        hideToTray();
        // Set while the icon is visible, then kept through the loss of the tray and its return;
        // the last check looks for its picture.
        m_window->program().setStatus(core::Status::Received);
        m_tray->setAvailable(false);
        QVERIFY(!m_tray->isVisible());
        QVERIFY(!m_window->isInTray());
        QVERIFY(m_window->isVisible());
        QVERIFY(m_window->isMinimized());

        // A tray that comes back changes nothing until the window is hidden again, and then
        // the icon shows the status kept meanwhile.
        m_tray->setAvailable(true);
        QVERIFY(m_window->isMinimized());
        // Still the one showing from hideToTray(): the return of the tray alone shows no icon.
        QCOMPARE(m_tray->timesShown(), 1);
        // Undoes the minimising, so that the click hides a normal window.
        m_window->showNormal();
        control<QPushButton>("hideButton")->click();
        QVERIFY(m_window->isInTray());
        QVERIFY(!m_window->isVisible());
        QCOMPARE(m_tray->timesShown(), 2);
        QVERIFY(shows(Status::Received));
    }

    void leftPressTakesTheLastReceivedText_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<Status>("status");
        QTest::addColumn<QByteArray>("clipboard");
        // An empty text means that no peer connects at all. The press must then leave the status
        // at Ready and the clipboard at "kept".
        QTest::newRow("nothing received") << QByteArray() << Status::Ready << QByteArray("kept");
        QTest::newRow("peer sent abc") << QByteArray("abc") << Status::Taken << QByteArray("abc");
    }
    void leftPressTakesTheLastReceivedText() {
        QFETCH(QByteArray, sent);
        QFETCH(Status, status);
        QFETCH(QByteArray, clipboard);
        setClipboard("kept");
        hideToTray();
        if (!sent.isEmpty()) {
            sendFromPeer(sent);
            QTRY_COMPARE(m_window->program().lastReceived().bytes, sent);
            QCOMPARE(m_clipboard.text(), QByteArray("kept")); // 受信時 is off
            QVERIFY(shows(Status::Received));
        }
        m_tray->press(QSystemTrayIcon::Trigger);
        QTRY_COMPARE(m_window->trayIcon().status(), status);
        QVERIFY(shows(status));
        QCOMPARE(m_clipboard.text(), clipboard);
        QVERIFY(m_window->isInTray());
        QVERIFY(!m_window->isVisible());
        if (sent.isEmpty())
            return;
        // Every press puts the same text back, whatever the user copied since.
        setClipboard("copied since");
        // Moves the status away from Taken, so that the Taken checked below can only come from the
        // second press.
        m_window->program().setStatus(core::Status::Sent);
        m_tray->press(QSystemTrayIcon::Trigger);
        QTRY_COMPARE(m_clipboard.text(), sent);
        QCOMPARE(m_window->trayIcon().status(), Status::Taken);
        QCOMPARE(m_window->program().lastReceived().bytes, sent);
    }

    void receivedTextGoesIntoTheClipboardWhenAsked() {
        control<QCheckBox>("receiveIntoClipboardBox")->setChecked(true);
        setClipboard("kept");
        // A lone 0x82 and 0xff are not valid UTF-8, so a trip through a text type would alter
        // them. Equal bytes at the end show that the text is carried as raw bytes.
        sendFromPeer(QByteArray("\x82\xa0 not UTF-8 \xff"));
        QTRY_COMPARE(m_clipboard.text(), QByteArray("\x82\xa0 not UTF-8 \xff"));
        QCOMPARE(m_window->trayIcon().status(), Status::Received);
    }

    // A peer's text that goes on a moment after it landed: the whole replaces the part,
    // wherever the part went, and the icon tells of one text received.
    void anExtendedTextReplacesItsPart_data() {
        QTest::addColumn<bool>("intoClipboard");
        // What happened between the part and the whole: nothing, a send, a press on the icon.
        QTest::addColumn<QString>("between");
        QTest::addColumn<Status>("status");
        QTest::addColumn<QByteArray>("clipboard");
        QTest::newRow("into the clipboard")
            << true << "nothing" << Status::Received << QByteArray("head and tail");
        // With receiving into the clipboard off, the whole stays out as the part did, and the Sent
        // set in between is not replaced by a second Received.
        QTest::newRow("kept out of the clipboard, a send meanwhile")
            << false << "send" << Status::Sent << QByteArray("kept");
        // The press put "head" into the clipboard although the box is off, so the whole must
        // follow it there, and the status stays Taken.
        QTest::newRow("the part taken by a press meanwhile")
            << false << "press" << Status::Taken << QByteArray("head and tail");
    }
    void anExtendedTextReplacesItsPart() {
        QFETCH(bool, intoClipboard);
        QFETCH(QString, between);
        QFETCH(Status, status);
        QFETCH(QByteArray, clipboard);
        control<QCheckBox>("receiveIntoClipboardBox")->setChecked(intoClipboard);
        setClipboard("kept");
        hideToTray();
        // Emitting the signals by hand fixes the moment at which part and whole arrive, whatever a
        // socket would do. The window's handlers run before Q_EMIT returns, so the checks follow
        // without a wait.
        Q_EMIT m_window->program().listener().textReceived("head", {});
        QCOMPARE(m_window->program().lastReceived().bytes, QByteArray("head"));
        QCOMPARE(m_clipboard.text(), intoClipboard ? QByteArray("head") : QByteArray("kept"));
        QCOMPARE(m_window->trayIcon().status(), Status::Received);
        if (between == "press")
            m_tray->press(QSystemTrayIcon::Trigger);
        if (between == "send")
            m_window->program().setStatus(core::Status::Sent);
        // A press is answered from the event loop.
        QTRY_VERIFY(between != "press" || m_window->trayIcon().status() == Status::Taken);
        Q_EMIT m_window->program().listener().textExtended("head and tail", {});
        QCOMPARE(m_window->program().lastReceived().bytes, QByteArray("head and tail"));
        QCOMPARE(m_clipboard.text(), clipboard);
        // The one received status was shown with the part.
        QCOMPARE(m_window->trayIcon().status(), status);
        QVERIFY(shows(status));
    }

    void rightPressStartsTheConnectionAndOpensTheMenuAtTheCursor() {
        hideToTray();
        // Starts from a status other than Ready, so that the Ready seen with the menu open is the
        // work of the press.
        m_window->program().setStatus(core::Status::Received);
        QVERIFY(!m_window->program().connection().isConnected());
        const QPoint cursor(120, 90);
        QCursor::setPos(cursor);
        auto* menu = control<QMenu>("trayMenu");

        // These are filled in while the menu is open. Their starting values fail the checks at the
        // end if the menu is never seen: an empty status is not Ready, and Closed is the state
        // ruled out.
        bool menuSeen = false;
        QPoint menuAt;
        std::optional<Status> statusWhileOpen;
        OutgoingConnection::State stateWhileOpen = OutgoingConnection::State::Closed;
        bool connectedWhileOpen = false;
        // Declared after the variables its lambda captures by reference, so it is destroyed before
        // them, also when a failed check leaves the function early.
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (!menu->isVisible())
                return;
            // Position, status and state are taken at the first sighting only, before the
            // connection has had time to move on.
            if (!menuSeen) {
                menuSeen = true;
                menuAt = menu->geometry().topLeft();
                statusWhileOpen = m_window->trayIcon().status();
                stateWhileOpen = m_window->program().connection().state();
            }
            // The menu's loop goes on handling the connection's events.
            if (m_window->program().connection().isConnected()) {
                connectedWhileOpen = true;
                menu->close();
            }
        });
        // The menu runs an event loop of its own, so the timer is started before the press and
        // looks at the menu from inside that loop every 5 ms.
        watch.start(5);
        m_tray->press(QSystemTrayIcon::Context);
        // The menu is closed only once the connection is up, so this also proves that connecting
        // went on while the menu was open.
        QTRY_VERIFY_WITH_TIMEOUT(connectedWhileOpen, 20000);
        QTRY_VERIFY(!menu->isVisible());
        QCOMPARE(menuAt, cursor);
        QCOMPARE(statusWhileOpen, Status::Ready);
        QVERIFY(stateWhileOpen != OutgoingConnection::State::Closed);
        // Closing the menu without a choice runs nothing.
        QVERIFY(m_window->isInTray());
        QVERIFY(!m_window->isVisible());
    }

    void rightPressWhereTheTrayDrawsTheMenu() {
        // Replaces the window from init() with one whose tray draws the menu. The window hands its
        // menu to the host and does not pop it up, yet the press must still reset the status and
        // start the connection.
        makeWindow(true);
        hideToTray();
        QCOMPARE(m_tray->menu(), control<QMenu>("trayMenu"));
        m_window->program().setStatus(core::Status::Received);
        m_tray->press(QSystemTrayIcon::Context);
        QTRY_COMPARE(m_window->trayIcon().status(), Status::Ready);
        QVERIFY(m_window->program().connection().state() != OutgoingConnection::State::Closed);
        QVERIFY(!control<QMenu>("trayMenu")->isVisible());
    }

    void otherPressesChangeNothing_data() {
        QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
        QTest::newRow("double click") << QSystemTrayIcon::DoubleClick;
        QTest::newRow("middle button") << QSystemTrayIcon::MiddleClick;
        QTest::newRow("unknown") << QSystemTrayIcon::Unknown;
    }
    void otherPressesChangeNothing() {
        QFETCH(QSystemTrayIcon::ActivationReason, reason);
        hideToTray();
        sendFromPeer("abc");
        QTRY_COMPARE(m_window->program().lastReceived().bytes, QByteArray("abc"));
        // Set after "abc" has landed: a press wrongly taken for a left one would put "abc" here
        // and be noticed.
        setClipboard("kept");
        m_tray->press(reason);
        // Presses are answered from the event loop, so it runs once to give a wrong reaction the
        // chance to happen before the checks.
        QCoreApplication::processEvents();
        QCOMPARE(m_window->trayIcon().status(), Status::Received);
        QCOMPARE(m_clipboard.text(), QByteArray("kept"));
        QCOMPARE(m_window->program().connection().state(), OutgoingConnection::State::Closed);
        QVERIFY(!control<QMenu>("trayMenu")->isVisible());
        QVERIFY(m_window->isInTray());
    }

private:
    // Replaces the window and its tray host. The window owns the host, and m_tray is a plain
    // pointer into it, valid only as long as that window lives. Availability is set before the
    // window is built, so that it can start without a tray.
    void makeWindow(bool trayDrawsMenus, bool trayAvailable = true) {
        // The old window goes before the new one is made, so two never exist side by side.
        m_window.reset();
        auto host = std::make_unique<RecordingTrayHost>(trayDrawsMenus);
        host->setAvailable(trayAvailable);
        // Taken before the host is moved into the window.
        m_tray = host.get();
        m_window = std::make_unique<MainWindow>(
            MainWindow::Desktop{std::move(host), std::make_unique<FakeShortcut>()});
        m_window->errorBox().hook = [this](const QString&, const QByteArray& text) {
            m_boxes.append(text);
        };
        // What start-up would do, on ports of the test's own.
        QVERIFY(m_window->program().connection().setHost(QByteArrayLiteral("127.0.0.1")));
        m_window->program().connection().setPort(m_peerListener.serverPort());
        // Port 0 lets the system choose; sendFromPeer() asks the listener for the port it got.
        m_window->program().listener().setPort(0);
        // The result counts as false when listening has begun.
        QVERIFY(!m_window->program().listener().listen());
    }

    // Finds a descendant of the window by type and object name. The result is null when either
    // does not match, and the tests use it unchecked, so a renamed control needs its new name
    // here.
    template <class T>
    T* control(const char* name) const {
        return m_window->findChild<T*>(QLatin1String(name));
    }

    // QImage counts images of different formats as unequal, so the expected 32 by 32 picture is
    // converted to ARGB32 before the comparison.
    bool shows(Status status) const {
        return m_tray->pictureImage() ==
               tray::TrayIcon::picture(status).pixmap(32, 32).toImage().convertToFormat(
                   QImage::Format_ARGB32);
    }

    // Read from both the widget's flags and those of its window, which the window manager sees.
    QString minimise() const {
        const bool offered = m_window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint);
        const QWindow* handle = m_window->windowHandle();
        // There is no handle before the first showing, and then the widget's flags decide alone. A
        // mismatch gives a third text, which equals neither expected answer and shows up in the
        // failure message.
        if (handle != nullptr && handle->flags().testFlag(Qt::WindowMinimizeButtonHint) != offered)
            return QStringLiteral("the widget and its window differ");
        return offered ? QStringLiteral("offered") : QStringLiteral("not offered");
    }

    void setClipboard(const QByteArray& text) { QVERIFY(m_clipboard.setText(text)); }

    // The common start of the tray tests. The click waits for the first paint, so that its Ready
    // cannot overwrite a status the test sets later.
    void hideToTray() {
        m_window->show();
        QTRY_COMPARE(m_window->trayIcon().status(), Status::Ready);
        control<QPushButton>("hideButton")->click();
        QVERIFY(m_tray->isVisible());
    }

    // A peer that writes the text and closes; the window's loop takes it in.
    void sendFromPeer(const QByteArray& text) {
        auto peer = std::make_unique<QTcpSocket>();
        // The blocking waits drive the peer's socket alone. The window reads the text only when
        // the test next runs the event loop, so callers wait with QTRY_COMPARE.
        peer->connectToHost(QHostAddress::LocalHost, m_window->program().listener().localPort());
        QVERIFY(peer->waitForConnected(10000));
        peer->write(text);
        QVERIFY(peer->waitForBytesWritten(10000));
        peer->disconnectFromHost();
        // Kept until cleanup(), so that destroying the socket does not cut its closing short.
        m_peers.push_back(std::move(peer));
    }

    std::unique_ptr<MainWindow> m_window;
    // Owned by m_window; each makeWindow() points it at the new host.
    RecordingTrayHost* m_tray = nullptr;
    // The window's own on the offscreen platform: the in-process clipboard.
    platform::QtClipboard m_clipboard;
    // Nothing is read from the connections that arrive here; they stay queued until cleanup()
    // deletes them.
    QTcpServer m_peerListener;
    std::vector<std::unique_ptr<QTcpSocket>> m_peers;
    QList<QByteArray> m_boxes;
};

// The application is created before the test object, whose clipboard member needs one.
QTEST_MAIN(TestWindowTray)
#include "tst_windowtray.moc"

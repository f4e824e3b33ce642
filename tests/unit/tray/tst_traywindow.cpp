/*
 * Drives the real window through hiding, restoring and presses on its tray icon, and checks the
 * picture, the clipboard and the client socket afterwards. init() builds a new window with its own
 * tray host and ports for each test, and cleanup() fails the test if a handler reported an error.
 * Most tests start with hideToTray(), then act through press() or sendFromPeer(). The window
 * reacts from the event loop, so the results are waited for.
 */
#include "RecordingTrayHost.h"
#include "Unit1.h"
#include "platform/Application.h"
#include "platform/Clipboard.h"
#include "transfer/ClientSocket.h"
#include "transfer/ServerSocket.h"

#include <QCheckBox>
#include <QCursor>
#include <QMenu>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace platform;

namespace {

// The cache key stands for the picture, so comparing keys works only as long as LoadIcon() gives
// the same picture for the same name.
qint64 pictureOf(const char* name) {
    return tray::LoadIcon(nullptr, name)->cacheKey();
}

QByteArray clipboardText() {
    return Clipboard()->AsText();
}

} // namespace

// The window's tray handlers with a recording tray in place of the desktop's, real sockets on
// 127.0.0.1 and the in-process clipboard.
class TestTrayWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // Errors are collected here and judged in cleanup(). Nothing is displayed that could be
        // closed, so closed is called at once to let the reporting side go on.
        SetHandlerErrorSink([this](std::exception_ptr error, std::function<void()> closed) {
            m_errors << QString::fromLocal8Bit(ExceptionMessage(error));
            if (closed)
                closed();
        });
        // The client socket connects to this listener. The system picks a free port, which init()
        // reads for each window.
        QVERIFY(m_peerListener.listen(QHostAddress::LocalHost));
    }

    void init() {
        auto host = std::make_unique<RecordingTrayHost>();
        m_tray = host.get();
        tray::UseTrayHost(std::move(host));
        // These two are globals and outlive the window. A FirstPaintDone left true by an earlier
        // test would end the wait for the new window's first paint at once.
        LastReceivedText.clear();
        FirstPaintDone = false;
        m_errors.clear();
        Form1 = new TForm1;
        // What start-up would do, on ports of the test's own.
        Form1->ClientSocket1->SetHost(QByteArrayLiteral("127.0.0.1"));
        Form1->ClientSocket1->SetPort(m_peerListener.serverPort());
        // Port 0 lets the system choose; sendFromPeer() asks LocalPort() for the result.
        Form1->ServerSocket1->SetPort(0);
        Form1->ServerSocket1->SetActive(true);
    }

    void cleanup() {
        m_peers.clear();
        delete Form1;
        Form1 = nullptr;
        // Connections made by a right press are still waiting here and would otherwise pile up for
        // the next test. The call gives null when none is left.
        while (QTcpSocket* peer = m_peerListener.nextPendingConnection())
            delete peer;
        // Checked last, so that errors raised while the window is deleted count too and a failure
        // does not skip the tidying.
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));
    }

    void firstPaintHidesWhenAskedAndStoresRun_data() {
        QTest::addColumn<bool>("toTray");
        QTest::newRow("起動時にタスクトレイ格納 on") << true;
        QTest::newRow("off") << false;
    }
    void firstPaintHidesWhenAskedAndStoresRun() {
        QFETCH(bool, toTray);
        // The box has to be set before the window is shown, because it is read at the first paint.
        Form1->chkTORAY->setChecked(toTray);
        Form1->show();
        // Painting happens from the event loop, so nothing below holds until the flag is set.
        QTRY_VERIFY(FirstPaintDone);
        QCOMPARE(Form1->TrayIconData().hIcon, tray::LoadIcon(nullptr, "RUN"));
        QCOMPARE(Form1->InTray(), toTray);
        QCOMPARE(Form1->isVisible(), !toTray);
        QCOMPARE(m_tray->shownCount(), toTray ? 1 : 0);
        if (toTray) {
            const auto& icon = *m_tray->icons().front();
            QCOMPARE(icon.picture, pictureOf("RUN"));
            QCOMPARE(icon.tip, QStringLiteral("Lemora"));
            const tray::NOTIFYICONDATA& data = Form1->TrayIconData();
            QCOMPARE(data.cbSize, tray::NOTIFYICONDATA_V1_SIZE);
            QCOMPARE(data.uID, 82u);
            QCOMPARE(data.uFlags, 7u);
            QCOMPARE(data.uCallbackMessage, 0x464u);
        } else {
            // Not asked for at all: the record is still zero but for the picture.
            QCOMPARE(Form1->TrayIconData().cbSize, tray::DWORD(0));
            QVERIFY(m_tray->icons().empty());
        }
    }

    void laterPaintsChangeNothing() {
        Form1->show();
        QTRY_VERIFY(FirstPaintDone);
        // GO differs from the RUN of the first paint, so a repeat of that work would show up in
        // the record.
        Form1->SetStatusIcon("GO");
        Form1->chkTORAY->setChecked(true);
        // repaint() paints before it returns, so the checks need no wait.
        Form1->repaint();
        QVERIFY(Form1->isVisible());
        QVERIFY(!Form1->InTray());
        QCOMPARE(Form1->TrayIconData().hIcon, tray::LoadIcon(nullptr, "GO"));
    }

    void statusSetWhileShownAppearsAtTheNextHiding() {
        Form1->show();
        QTRY_VERIFY(FirstPaintDone);
        Form1->SetStatusIcon("FROM");
        // While the window is shown the status goes only into its record; the tray gets an icon at
        // the first hiding.
        QVERIFY(m_tray->icons().empty());
        Form1->btnGO->click();
        QVERIFY(!Form1->isVisible());
        QCOMPARE(m_tray->shownCount(), 1);
        QCOMPARE(m_tray->icons().front()->picture, pictureOf("FROM"));
    }

    void hideRestoreHideKeepsOneIcon() {
        Form1->show();
        QTRY_VERIFY(FirstPaintDone);
        Form1->btnGO->click();
        Form1->btnGO->click(); // a second hide while in the tray does nothing
        Form1->Undo1->trigger();
        QVERIFY(!Form1->InTray());
        QVERIFY(Form1->isVisible());
        // The icon is no longer shown, but the host keeps its entry, which is why front() can
        // still be read below.
        QCOMPARE(m_tray->shownCount(), 0);
        // A received text while shown changes nothing in the tray; the next hiding shows it.
        Form1->SetStatusIcon("FROM");
        QCOMPARE(m_tray->icons().front()->picture, pictureOf("RUN"));
        Form1->btnGO->click();
        QCOMPARE(m_tray->icons().size(), size_t(1));
        // Three clicks, two showings: the first click and this last one. The same entry is used
        // again instead of a second one being added.
        QCOMPARE(m_tray->icons().front()->timesShown, 2);
        QCOMPARE(m_tray->shownCount(), 1);
        QCOMPARE(m_tray->icons().front()->picture, pictureOf("FROM"));
    }

    void leftPressTakesTheLastReceivedText_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("clipboard");
        // With nothing received, a left press must leave both the clipboard and the picture as
        // they were.
        QTest::newRow("nothing received")
            << QByteArray() << QByteArray("RUN") << QByteArray("kept");
        QTest::newRow("peer sent abc")
            << QByteArray("abc") << QByteArray("FROM2") << QByteArray("abc");
    }
    void leftPressTakesTheLastReceivedText() {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, clipboard);
        Clipboard()->SetAsText("kept");
        hideToTray();
        if (!sent.isEmpty()) {
            sendFromPeer(sent);
            QTRY_COMPARE(LastReceivedText, sent);
            // Receiving alone must not touch the clipboard; only the press does.
            QCOMPARE(clipboardText(), QByteArray("kept")); // 受信時 is off
            QCOMPARE(m_tray->icons().front()->picture, pictureOf("FROM"));
        }
        m_tray->icons().front()->press(QSystemTrayIcon::Trigger);
        QTRY_COMPARE(m_tray->icons().front()->picture, pictureOf(status.constData()));
        QCOMPARE(clipboardText(), clipboard);
        QVERIFY(Form1->InTray());
        QVERIFY(!Form1->isVisible());
        if (sent.isEmpty())
            return;
        // Every press puts the same text back, whatever the user copied since.
        Clipboard()->SetAsText("copied since");
        // Moves the picture away from FROM2, so that finding it again proves the second press was
        // handled.
        Form1->SetStatusIcon("GO");
        m_tray->icons().front()->press(QSystemTrayIcon::Trigger);
        QTRY_COMPARE(clipboardText(), sent);
        QCOMPARE(m_tray->icons().front()->picture, pictureOf("FROM2"));
        QCOMPARE(LastReceivedText, sent);
    }

    void rightPressStartsTheConnectionAndOpensTheMenuAtTheCursor() {
        hideToTray();
        Form1->SetStatusIcon("FROM");
        QVERIFY(!Form1->ClientSocket1->Active());
        const QPoint cursor(120, 90);
        // The menu is expected at the cursor, so the cursor is put at a known point before the
        // press.
        QCursor::setPos(cursor);

        bool menuSeen = false;
        QPoint menuAt;
        qint64 pictureWhileOpen = 0;
        transfer::TClientSocket::State stateWhileOpen = transfer::TClientSocket::State::Closed;
        bool connectedWhileOpen = false;
        QTimer watch;
        // The press is handled in a call that stays in the menu's loop until the menu closes. A
        // timer still fires there, so it is what looks at the menu and closes it.
        connect(&watch, &QTimer::timeout, this, [&] {
            if (!Form1->PopupMenu1->isVisible())
                return;
            // Taken at the first tick that finds the menu open, so the values show what was done
            // before or at its opening.
            if (!menuSeen) {
                menuSeen = true;
                menuAt = Form1->PopupMenu1->geometry().topLeft();
                pictureWhileOpen = m_tray->icons().front()->picture;
                stateWhileOpen = Form1->ClientSocket1->state();
            }
            // The menu's loop goes on handling the connection's events.
            if (Form1->ClientSocket1->Active()) {
                connectedWhileOpen = true;
                Form1->PopupMenu1->close();
            }
        });
        watch.start(5);
        m_tray->icons().front()->press(QSystemTrayIcon::Context);
        QTRY_VERIFY_WITH_TIMEOUT(connectedWhileOpen, 20000);
        QTRY_VERIFY(!Form1->PopupMenu1->isVisible());
        QCOMPARE(menuAt, cursor);
        // The picture was FROM before the press, so RUN shows that the press had changed it by the
        // time the menu was seen.
        QCOMPARE(pictureWhileOpen, pictureOf("RUN"));
        // Any state but Closed will do: the connection must have been started, though it need not
        // be complete yet.
        QVERIFY(stateWhileOpen != transfer::TClientSocket::State::Closed);
        // Closing the menu without a choice runs nothing.
        QVERIFY(Form1->InTray());
        QVERIFY(!Form1->isVisible());
    }

    void rightPressWhereTheTrayDrawsTheMenu() {
        auto host = std::make_unique<RecordingTrayHost>(true);
        // init() has already installed a host, so m_tray has to be moved to the new one before it
        // is used again.
        m_tray = host.get();
        tray::UseTrayHost(std::move(host));
        hideToTray();
        // Hiding hands the window's menu to a tray that draws menus itself.
        QCOMPARE(m_tray->icons().front()->menu.data(), Form1->PopupMenu1);
        Form1->SetStatusIcon("FROM");
        m_tray->icons().front()->press(QSystemTrayIcon::Context);
        QTRY_COMPARE(m_tray->icons().front()->picture, pictureOf("RUN"));
        // The press still starts the connection, though the window leaves opening the menu to the
        // tray.
        QVERIFY(Form1->ClientSocket1->state() != transfer::TClientSocket::State::Closed);
        QVERIFY(!Form1->PopupMenu1->isVisible());
    }

    void otherMouseMessagesChangeNothing_data() {
        QTest::addColumn<LPARAM>("mouseMessage");
        QTest::newRow("left release") << LPARAM(WM_LBUTTONUP);
        QTest::newRow("left double click") << LPARAM(WM_LBUTTONDBLCLK);
        QTest::newRow("right release") << LPARAM(WM_RBUTTONUP);
        QTest::newRow("right double click") << LPARAM(WM_RBUTTONDBLCLK);
        QTest::newRow("middle press") << LPARAM(WM_MBUTTONDOWN);
        QTest::newRow("middle release") << LPARAM(WM_MBUTTONUP);
        QTest::newRow("move") << LPARAM(WM_MOUSEMOVE);
    }
    void otherMouseMessagesChangeNothing() {
        QFETCH(LPARAM, mouseMessage);
        hideToTray();
        // Gives a wrongly handled message something to spoil: taken for a left press, it would
        // turn FROM into FROM2 and put abc on the clipboard.
        sendFromPeer("abc");
        QTRY_COMPARE(LastReceivedText, QByteArray("abc"));
        Clipboard()->SetAsText("kept");
        // Posted straight to the window, because a tray host reports whole activations and has
        // none for a release or a move.
        PostMessage(Form1, WM_TRAYNOTIFY, TRAY_ICON_ID, mouseMessage);
        // Delivers the message before the checks; otherwise they would pass without it having been
        // handled.
        QCoreApplication::sendPostedEvents(Form1, MessageEvent::eventType());
        QCOMPARE(m_tray->icons().front()->picture, pictureOf("FROM"));
        QCOMPARE(clipboardText(), QByteArray("kept"));
        QCOMPARE(Form1->ClientSocket1->state(), transfer::TClientSocket::State::Closed);
        QVERIFY(!Form1->PopupMenu1->isVisible());
        QVERIFY(Form1->InTray());
    }

    void middleAndDoublePressesOnTheIconChangeNothing() {
        hideToTray();
        // Taken for a right press, either activation would turn GO into RUN and start the client
        // socket.
        Form1->SetStatusIcon("GO");
        m_tray->icons().front()->press(QSystemTrayIcon::MiddleClick);
        m_tray->icons().front()->press(QSystemTrayIcon::DoubleClick);
        QCoreApplication::sendPostedEvents(Form1, MessageEvent::eventType());
        QCOMPARE(m_tray->icons().front()->picture, pictureOf("GO"));
        QCOMPARE(Form1->ClientSocket1->state(), transfer::TClientSocket::State::Closed);
    }

private:
    void hideToTray() {
        Form1->show();
        // The first paint sets RUN, so it has to be over before a test sets a status of its own.
        QTRY_VERIFY(FirstPaintDone);
        Form1->btnGO->click();
        QCOMPARE(m_tray->shownCount(), 1);
    }

    // A peer that writes the text and closes; the window's loop takes it in.
    void sendFromPeer(const QByteArray& text) {
        auto peer = std::make_unique<QTcpSocket>();
        peer->connectToHost(QHostAddress::LocalHost, Form1->ServerSocket1->LocalPort());
        // This blocks without running the window's loop. The system completes connections to a
        // listening socket by itself, so the window need not accept it first.
        QVERIFY(peer->waitForConnected(10000));
        peer->write(text);
        QVERIFY(peer->waitForBytesWritten(10000));
        peer->disconnectFromHost();
        // Kept until cleanup(), so that the socket outlives this function and its orderly close
        // can finish.
        m_peers.push_back(std::move(peer));
    }

    // Not owned, since UseTrayHost() takes the host over. It is set in init() and again by the
    // test that installs a host of its own.
    RecordingTrayHost* m_tray = nullptr;
    QTcpServer m_peerListener;
    std::vector<std::unique_ptr<QTcpSocket>> m_peers;
    // What the error sink has collected since the last init().
    QStringList m_errors;
};

QTEST_MAIN(TestTrayWindow)
#include "tst_traywindow.moc"

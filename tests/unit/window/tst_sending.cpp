/*
 * Drives a real MainWindow over loopback sockets and checks the bytes that reach the peer, the
 * status of the tray icon and whether the shortcut is held. Each test gets a new window from init,
 * aimed at a server that lives as long as the test object. A test that needs the peer's end
 * accepts the connection, after which incoming bytes gather in wire. Error texts gather in boxes,
 * and cleanup fails the test if one is left there, so a test that expects an error has to clear
 * the list itself.
 */
#include "FakeShortcut.h"
#include "RecordingTrayHost.h"
#include "window/HostEdit.h"
#include "window/MainWindow.h"

#include "core/PeerChoices.h"
#include "platform/ErrorBox.h"
#include "platform/QtClipboard.h"
#include "transfer/Listener.h"
#include "transfer/OutgoingConnection.h"
#include "tray/TrayIcon.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <arpa/inet.h>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

using transfer::OutgoingConnection;
using Status = tray::TrayIcon::Status;

namespace {
// The upper limit of one wait. The waits end as soon as their condition holds, so a large value
// costs time only when a test fails.
constexpr int waitMs = 10000;

// A listener on 127.0.0.1 whose queue of connections not yet accepted is full: the system
// drops a new connection's request, so connecting to it goes on until the test ends.
class FullListener {
public:
    // Leaves the port at 0 if a step fails, which is how a test learns that the listener cannot be
    // used.
    FullListener() {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed port lets bind choose a free one; getsockname then writes the chosen port
        // back into the same address.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        auto* raw = reinterpret_cast<sockaddr*>(&address);
        if (::bind(m_socket, raw, length) != 0 || ::listen(m_socket, 0) != 0 ||
            ::getsockname(m_socket, raw, &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        // The one connection a queue of length 0 holds.
        m_filler.connectToHost(QHostAddress::LocalHost, m_port);
        // Without the filler in the queue, a later connection could be established and the test
        // would not stay in the connecting state.
        if (!m_filler.waitForConnected(waitMs))
            m_port = 0;
    }
    ~FullListener() { ::close(m_socket); }
    // A copy would close the same descriptor a second time.
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;

    // 0 when it could not be made.
    quint16 port() const { return m_port; }

private:
    int m_socket = -1;
    quint16 m_port = 0;
    QTcpSocket m_filler;
};

// What happens while a text is still waiting for its connection to open.
enum class Then { HostChanged, HostLeftUnchanged, PressedAgain };
} // namespace

// Lets the enum travel through a test data column; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Then)

// The send handlers of the real window, offscreen, against a listener on 127.0.0.1.
class TestSending : public QObject {
    Q_OBJECT
private:
    // Owns, through the Desktop given to it, the objects that shortcut and tray point to. Both
    // pointers are good only from init until cleanup resets the window.
    std::unique_ptr<MainWindow> window;
    FakeShortcut* shortcut = nullptr;
    RecordingTrayHost* tray = nullptr;
    platform::QtClipboard clipboard;
    QTcpServer server;
    // The accepted end of the window's connection, null until acceptConnection has run. cleanup
    // deletes it.
    QTcpSocket* peer = nullptr;
    // Everything received since init or the last clear. TCP may deliver one text in several
    // pieces, so tests wait for the whole value to match.
    QByteArray wire;
    QList<QByteArray> boxes;

    // Finds a control by its object name. Type and name must both match, as the callers use the
    // result without a check for null.
    template <class T>
    T* control(const char* name) const {
        return window->findChild<T*>(QLatin1String(name));
    }

    // The window's outgoing connection, made to the test's listener.
    void connectToServer() {
        // open returns false here because the connection is only under way; acceptConnection then
        // waits for it to be made.
        QVERIFY(!window->program().connection().open());
        acceptConnection();
    }

    // Waits for both ends in turn, since the server can see the connection before the window's
    // side has learned that it is connected.
    void acceptConnection() {
        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), waitMs);
        peer = server.nextPendingConnection();
        // Connected before the next wait runs the event loop, so bytes arriving during that wait
        // are gathered too. The lambda reads the member, which must therefore go on pointing to
        // this socket.
        connect(peer, &QTcpSocket::readyRead, this, [this] { wire += peer->readAll(); });
        QTRY_VERIFY_WITH_TIMEOUT(window->program().connection().isConnected(), waitMs);
    }

    void setClipboard(const QByteArray& text) { QVERIFY(clipboard.setText(text)); }

private Q_SLOTS:
    // Listens once for all tests on a port the system chooses; init passes that port to each new
    // window.
    void initTestCase() { QVERIFY(server.listen(QHostAddress::LocalHost)); }

    void init() {
        // The plain pointers are taken before the moves, which leave the unique_ptrs empty.
        auto fake = std::make_unique<FakeShortcut>();
        shortcut = fake.get();
        auto host = std::make_unique<RecordingTrayHost>();
        tray = host.get();
        window =
            std::make_unique<MainWindow>(MainWindow::Desktop{std::move(host), std::move(fake)});
        window->errorBox().hook = [this](const QString&, const QByteArray& text) {
            boxes.append(text);
        };
        QVERIFY(window->program().connection().setHost("127.0.0.1"));
        window->program().connection().setPort(server.serverPort());
        // Leaving the field makes its text the connection's host, so field and connection start
        // out with the same one.
        control<QLineEdit>("hostEdit")->setText(QStringLiteral("127.0.0.1"));
        wire.clear();
        boxes.clear();
        peer = nullptr;
    }

    void cleanup() {
        // The window goes first, ending its connections. Those the test did not accept are then
        // removed, or the next test would find an old one pending and take it for its own.
        window.reset();
        while (server.hasPendingConnections())
            delete server.nextPendingConnection();
        delete peer;
        QVERIFY2(boxes.empty(), boxes.empty() ? "" : boxes.front().constData());
    }

    void sendsTheClipboardsBytes_data() {
        QTest::addColumn<QByteArray>("clipboard");
        QTest::addColumn<bool>("trim");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("trim off keeps the blanks")
            << QByteArray("  abc\r\n") << false << QByteArray("  abc\r\n");
        QTest::newRow("trim on") << QByteArray("  abc\r\n") << true << QByteArray("abc");
        // The literals are split because a hex escape takes in every hex digit that follows: the
        // a, b and c would become part of \x40. Only the trailing ASCII space is trimmed.
        QTest::newRow("full-width space stays") << QByteArray("\x81\x40"
                                                              "abc ")
                                                << true
                                                << QByteArray("\x81\x40"
                                                              "abc");
        // The length is given because the constructor would otherwise stop at the NUL itself, and
        // the row would no longer test the cut made when sending.
        QTest::newRow("up to the first NUL")
            << QByteArray("ab\0cd", 5) << false << QByteArray("ab");
        QTest::newRow("bytes that are no UTF-8")
            << QByteArray("\x82\xa0\xff") << false << QByteArray("\x82\xa0\xff");
    }
    void sendsTheClipboardsBytes() {
        QFETCH(QByteArray, clipboard);
        QFETCH(bool, trim);
        QFETCH(QByteArray, sent);
        connectToServer();
        setClipboard(clipboard);
        control<QCheckBox>("trimBox")->setChecked(trim);
        window->program().sendClipboard();
        // Sent may show before the bytes have arrived, as a text kept for a connection also shows
        // it. The content therefore needs a wait of its own.
        QTRY_COMPARE_WITH_TIMEOUT(window->trayIcon().status(), Status::Sent, waitMs);
        // Equal, not just begun: nothing is added after the text.
        QTRY_COMPARE_WITH_TIMEOUT(wire, sent, waitMs);
    }

    // The icon turns green all the same; the tip tells what the peer's code page could not
    // hold, until the next text.
    void theTipTellsOfCharactersTurnedIntoQuestionMarks() {
        // The choices are stored under the address that init gave the connection, so they apply to
        // this peer.
        core::PeerChoices choices;
        choices.sendCodePage = settings::SendCodePage::Windows1252;
        window->program().choosePeers("127.0.0.1", choices);
        connectToServer();
        // Three Japanese characters and the emoji make the 4 in the tip. The question mark already
        // in the text is not counted, and é fits the code page as the byte E9.
        setClipboard(QStringLiteral("日本語 🍣 and ? café").toUtf8());
        window->program().sendClipboard();
        QTRY_COMPARE_WITH_TIMEOUT(wire, QByteArray("??? ? and ? caf\xe9"), waitMs);
        QCOMPARE(window->trayIcon().status(), Status::Sent);
        QCOMPARE(tray->toolTip(), QStringLiteral("Lemora — 宛先へは暗号化せずに送信\n"
                                                 "4 文字を ? に置き換えて送信しました"));

        wire.clear();
        setClipboard("plain");
        window->program().sendClipboard();
        QTRY_COMPARE_WITH_TIMEOUT(wire, QByteArray("plain"), waitMs);
        QCOMPARE(tray->toolTip(), QStringLiteral("Lemora — 宛先へは暗号化せずに送信"));
    }

    // wire is not cleared between the two sends, so an exact match with "next" also proves that
    // the first one put no bytes on the connection.
    void textTrimmedToNothingSendsNothingAndShowsSent() {
        connectToServer();
        control<QCheckBox>("trimBox")->setChecked(true);
        setClipboard(" \t\r\n");
        window->program().sendClipboard();
        QTRY_COMPARE_WITH_TIMEOUT(window->trayIcon().status(), Status::Sent, waitMs);
        setClipboard("next");
        window->program().sendClipboard();
        QTRY_COMPARE_WITH_TIMEOUT(wire, QByteArray("next"), waitMs);
    }

    void noTextOnTheClipboardOpensTheConnectionAndShowsReady() {
        QGuiApplication::clipboard()->clear();
        // Sent is set beforehand so that Ready can only come from the call below, not from the
        // state the window started in.
        window->program().setStatus(core::Status::Sent);
        window->program().sendClipboard();
        QTRY_COMPARE_WITH_TIMEOUT(window->trayIcon().status(), Status::Ready, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), waitMs);
    }

    // Ctrl+Shift+C stays the terminals' copy key while 送信時 is off: the shortcut is taken
    // only while the option is checked, and from the start-up step on, not when the settings
    // check the box before it.
    void theShortcutIsHeldOnlyWhileSendIsChecked() {
        // Checked and unchecked before start, as loading the settings might do; neither change may
        // leave the key taken.
        auto* sendBox = control<QCheckBox>("sendShortcutBox");
        sendBox->setChecked(true);
        sendBox->setChecked(false);
        QVERIFY(!shortcut->isRegistered());
        // Port 0 lets the system pick a free port, so start does not fail on one that is in use.
        window->program().listener().setPort(0);
        window->start();
        acceptConnection();
        QVERIFY(!shortcut->isRegistered());

        sendBox->setChecked(true);
        QVERIFY(shortcut->isRegistered());
        setClipboard("on");
        // The fake emits only while registered, so the text on the wire shows both that the key is
        // held and that a press leads to a send.
        shortcut->press();
        QTRY_COMPARE_WITH_TIMEOUT(wire, QByteArray("on"), waitMs);
        sendBox->setChecked(false);
        QVERIFY(!shortcut->isRegistered());
        sendBox->setChecked(true);
        QVERIFY(shortcut->isRegistered());
    }

    void startTakesTheShortcutWhenTheOptionIsOn() {
        control<QCheckBox>("sendShortcutBox")->setChecked(true);
        QVERIFY(!shortcut->isRegistered());
        window->program().listener().setPort(0);
        window->start();
        QVERIFY(shortcut->isRegistered());
    }

    // A start-up that stops before its last step runs without the shortcut, whatever the
    // option says later.
    void aFailedStartLeavesTheShortcutAlone() {
        // Occupies a port, so that the listener's step of the start-up fails and reports one
        // error.
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::AnyIPv4));
        window->program().listener().setPort(other.serverPort());
        auto* sendBox = control<QCheckBox>("sendShortcutBox");
        sendBox->setChecked(true);
        window->start();
        QCOMPARE(boxes.size(), 1);
        boxes.clear();
        // The box is already checked, and checking it again would signal no change. Turning it off
        // and on makes the window handle the option anew.
        sendBox->setChecked(false);
        sendBox->setChecked(true);
        QVERIFY(!shortcut->isRegistered());
    }

    void onlyFocusMovingToAnotherControlLeavesTheHost() {
        auto* hostEdit = control<QLineEdit>("hostEdit");
        // The connection's host is made to differ from the field's text, so an exit from the field
        // shows as a change back to 127.0.0.1.
        QVERIFY(window->program().connection().setHost("127.0.0.2"));
        window->show();
        window->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(window->isActiveWindow(), waitMs);
        hostEdit->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(hostEdit->hasFocus(), waitMs);

        // Another window taking the activation is no exit.
        QWidget other;
        other.show();
        other.activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(other.isActiveWindow(), waitMs);
        window->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(hostEdit->hasFocus(), waitMs);
        // Nor is a popup opening over the field.
        QMenu menu;
        menu.addAction("item");
        menu.popup(window->mapToGlobal(QPoint(0, 0)));
        QTRY_VERIFY_WITH_TIMEOUT(menu.isVisible(), waitMs);
        menu.close();
        QCOMPARE(window->program().connection().host(), QByteArray("127.0.0.2"));

        // Focus moving inside the window is the real exit: the host changes before setFocus
        // returns, and a connection to the new host follows.
        control<QCheckBox>("sendShortcutBox")->setFocus();
        QCOMPARE(window->program().connection().host(), QByteArray("127.0.0.1"));
        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), waitMs);
    }

    void leavingTheHostUnchangedReconnects() {
        connectToServer();
        // Kept to watch the old connection end. It is the same socket as peer, so cleanup still
        // deletes it.
        QTcpSocket* first = peer;
        auto* hostEdit = control<QLineEdit>("hostEdit");
        window->show();
        window->activateWindow();
        hostEdit->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(hostEdit->hasFocus(), waitMs);
        control<QCheckBox>("trimBox")->setFocus();
        QTRY_COMPARE_WITH_TIMEOUT(first->state(), QAbstractSocket::UnconnectedState, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), waitMs);
    }

    void connectionFailuresAreSilentAndClose() {
        // Listening and closing again yields a port number on which nothing listens, so the
        // connection is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 refusing = closed.serverPort();
        closed.close();
        window->program().connection().setPort(refusing);
        QVERIFY(!window->program().connection().open());
        // The attempt has begun although open returned false; the refusal arrives only once the
        // event loop runs.
        QVERIFY(window->program().connection().state() != OutgoingConnection::State::Closed);
        QTRY_COMPARE_WITH_TIMEOUT(window->program().connection().state(),
                                  OutgoingConnection::State::Closed, waitMs);
        // cleanup checks that no box was shown
    }

    // The text kept while the connection opens is dropped when the attempt fails: it never
    // left, so the icon must not stay green.
    void aTextForAPeerThatIsDownShowsReady() {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 refusing = closed.serverPort();
        closed.close();
        window->program().connection().setPort(refusing);
        setClipboard("never sent");
        window->program().sendClipboard();
        // Both conditions stand in one expression, so the wait ends only when they hold together.
        QTRY_VERIFY_WITH_TIMEOUT(window->program().connection().state() ==
                                         OutgoingConnection::State::Closed &&
                                     window->trayIcon().status() == Status::Ready,
                                 waitMs);
    }

    // A text kept while connecting that is dropped never left: the icon is back to ready
    // when the window hears of it. A second press replaces it with the newer text, which is
    // kept in its place: the icon stays green throughout.
    void aKeptTextDroppedShowsReadyAndAReplacedOneStaysSent_data() {
        QTest::addColumn<Then>("then");
        QTest::addColumn<Status>("status");
        QTest::newRow("the host changed") << Then::HostChanged << Status::Ready;
        QTest::newRow("the host left unchanged") << Then::HostLeftUnchanged << Status::Ready;
        QTest::newRow("pressed again") << Then::PressedAgain << Status::Sent;
    }
    void aKeptTextDroppedShowsReadyAndAReplacedOneStaysSent() {
        QFETCH(Then, then);
        QFETCH(Status, status);
        // Holds the connection in the connecting state, so the text stays kept while the cases
        // below act on it.
        FullListener full;
        QVERIFY(full.port() != 0);
        window->program().connection().setPort(full.port());
        setClipboard("kept");
        window->program().sendClipboard();
        QTRY_COMPARE_WITH_TIMEOUT(window->trayIcon().status(), Status::Sent, waitMs);
        QCOMPARE(window->program().connection().state(), OutgoingConnection::State::Connecting);
        // Recording starts after the first send, so its change to Sent is not in the list.
        QList<core::Status> changes;
        // The receiver of the connection below. It is declared after changes and so destroyed
        // before it, which ends the connection while the list the lambda refers to still exists;
        // the window lives on until cleanup.
        const QObject listening;
        connect(&window->program(), &core::Program::statusChanged, &listening,
                [&](core::Status changed) { changes.append(changed); });

        // Fetched as HostEdit so that left can be emitted directly, without showing the window or
        // moving the focus.
        auto* hostEdit = control<HostEdit>("hostEdit");
        switch (then) {
        case Then::HostChanged:
            hostEdit->setText(QStringLiteral("localhost"));
            Q_EMIT hostEdit->left();
            QCOMPARE(window->program().connection().host(), QByteArray("localhost"));
            break;
        case Then::HostLeftUnchanged:
            Q_EMIT hostEdit->left();
            break;
        case Then::PressedAgain:
            setClipboard("newer");
            window->program().sendClipboard();
            QVERIFY(window->program().connection().state() != OutgoingConnection::State::Closed);
            break;
        }
        // Told before the handler returns; a text read anew sets the status itself, later.
        QCOMPARE(changes,
                 status == Status::Ready ? QList{core::Status::Ready} : QList<core::Status>{});
        QCOMPARE(window->trayIcon().status(), status);
    }

    void startGoesOnWithoutTheShortcut() {
        // Makes the fake refuse registration, as when the key cannot be had. Start-up still
        // reaches a listening state, and cleanup confirms that no error was shown.
        shortcut->available = false;
        control<QCheckBox>("sendShortcutBox")->setChecked(true);
        window->program().listener().setPort(0);
        window->start();
        QVERIFY(!shortcut->isRegistered());
        QVERIFY(window->program().listener().isListening());
    }
};

QTEST_MAIN(TestSending)
#include "tst_sending.moc"

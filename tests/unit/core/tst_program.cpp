/*
 * Calls the program's handlers as the tray, the shortcut and the network would, and checks the
 * status, clipboard and bytes that follow. A fresh program is built for each row, while one server
 * lives for the whole run, so a case has to take away the connections it leaves waiting there.
 * Signals emitted by hand take effect at once and are compared directly; what crosses a socket is
 * waited for with a bound. Errors the program tells are gathered and must be gone when a case
 * ends.
 */
#include "FakeProgram.h"
#include "core/Program.h"
#include "core/StepError.h"

#include "transfer/Listener.h"
#include "transfer/OutgoingConnection.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using charset::CodePage;
using core::Program;
using core::Status;
using platform::ErrorBox;
using transfer::PeerAddress;

// Lets the tables carry an expected status, and QTEST compare it, through QVariant.
Q_DECLARE_METATYPE(std::optional<Status>)

namespace {

// An upper bound: the waits return as soon as their condition holds, so a passing run rarely comes
// near it.
constexpr int waitMs = 10000;
const PeerAddress peer(0x7F000001); // 127.0.0.1
const QByteArray japanese("\x93\xfa\x96\x7b\x8c\xea");

// A port nobody listens on, as far as the system tells now.
quint16 freePort() {
    // With no port given the system picks one. The probe closes when it goes out of scope, after
    // its number is read, so the caller can bind the port next.
    QTcpServer probe;
    probe.listen(QHostAddress::AnyIPv4);
    return probe.serverPort();
}

} // namespace

// The core's handlers with no window: an in-process clipboard and shortcut, the listener's
// texts emitted by the test, and a real outgoing connection to a listener on 127.0.0.1.
class TestProgram : public QObject {
    Q_OBJECT
private:
    // Built in init() and destroyed in cleanup(). The two pointers below are set anew with it and
    // are not for use after it is gone.
    std::unique_ptr<Program> program;
    FakeClipboard* clipboard = nullptr;
    FakeShortcut* shortcut = nullptr;
    // Filled by errorToShow. cleanup() fails a case that leaves anything here, so an error nobody
    // expected is not missed.
    QList<std::pair<QByteArray, ErrorBox::Kind>> errors;
    // Plays the destination, and outlives the programs that connect to it.
    QTcpServer server;
    // What the destination has read so far; it can arrive in pieces, so it is compared with a
    // wait.
    QByteArray wire;

    // Speaks in the listener's place, with no socket involved. The handlers run inside the emit,
    // so a case can look at their results on the next line.
    void receive(const QByteArray& text) { Q_EMIT program->listener().textReceived(text, peer); }
    // Tells that the text received before was a part, and gives the whole of it, not just the
    // rest.
    void extend(const QByteArray& text) { Q_EMIT program->listener().textExtended(text, peer); }

    // The program connected to the test's listener, whose bytes gather in `wire`.
    void connectToServer() {
        // Host and port have to be set before the connection is opened, as the server listens on a
        // port the system picked.
        program->setDestination("127.0.0.1");
        program->connection().setPort(server.serverPort());
        program->openConnection();
        // Without this wait nextPendingConnection() could return null.
        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), waitMs);
        QTcpSocket* socket = server.nextPendingConnection();
        // The socket belongs to the server by default and would last for the whole run. As the
        // program's child it goes in cleanup(), so a later case gets no bytes from it.
        socket->setParent(program.get());
        connect(socket, &QTcpSocket::readyRead, this,
                [this, socket] { wire += socket->readAll(); });
        // The server can see the connection before the program's own end has handled it, so both
        // ends are waited for.
        QTRY_VERIFY_WITH_TIMEOUT(program->connection().isConnected(), waitMs);
    }

private Q_SLOTS:
    // On a port of the system's choice, held until the last case has run.
    void initTestCase() { QVERIFY(server.listen(QHostAddress::LocalHost)); }

    void init() {
        // Each row gets a new program and new fakes, so counts of puts and requests start afresh.
        program = programWithFakes(clipboard, &shortcut);
        connect(program.get(), &Program::errorToShow, this,
                [this](const QByteArray& message, ErrorBox::Kind kind) {
                    errors.append({message, kind});
                });
        errors.clear();
        wire.clear();
    }

    void cleanup() {
        // The program goes first, so an error told while it shuts down still reaches the list that
        // is checked next.
        program.reset();
        QVERIFY(errors.isEmpty());
    }

    void aPeersTextIsKeptWithItsCodePageAndTakenWhenAsked_data() {
        QTest::addColumn<bool>("receiveIntoClipboard");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("put");
        QTest::newRow("option on") << true << japanese << true;
        QTest::newRow("option off") << false << japanese << false;
        // Only the clipboard is spared: the empty text still becomes the last received one and
        // still shows Received.
        QTest::newRow("an empty text is never put") << true << QByteArray() << false;
    }
    void aPeersTextIsKeptWithItsCodePageAndTakenWhenAsked() {
        QFETCH(bool, receiveIntoClipboard);
        QFETCH(QByteArray, text);
        QFETCH(bool, put);
        program->setReceiveIntoClipboard(receiveIntoClipboard);
        receive(text);
        QCOMPARE(program->lastReceived().bytes, text);
        QCOMPARE(program->status(), std::optional(Status::Received));
        // The code page is judged from the bytes as they come in, and reaches the clipboard
        // together with the text. Rows that put nothing ignore this value.
        const QList<FakeClipboard::Put> expected{{text, CodePage::Cp932}};
        QCOMPARE(clipboard->puts, put ? expected : QList<FakeClipboard::Put>{});
    }

    // The whole replaces its part wherever the part went: into the clipboard by the option or
    // by a press on the tray icon; otherwise it only becomes the last received text.
    void anExtendedTextFollowsItsPart_data() {
        QTest::addColumn<bool>("receiveIntoClipboard");
        QTest::addColumn<bool>("takenFromTheTray");
        QTest::addColumn<int>("puts");
        QTest::addColumn<std::optional<Status>>("status");
        // Two puts are the part and then the whole. In the second row the first put comes from the
        // tray press, and the status stays Taken when the whole follows.
        QTest::newRow("option on") << true << false << 2 << std::optional(Status::Received);
        QTest::newRow("taken meanwhile") << false << true << 2 << std::optional(Status::Taken);
        QTest::newRow("neither") << false << false << 0 << std::optional(Status::Received);
    }
    void anExtendedTextFollowsItsPart() {
        QFETCH(bool, receiveIntoClipboard);
        QFETCH(bool, takenFromTheTray);
        QFETCH(int, puts);
        program->setReceiveIntoClipboard(receiveIntoClipboard);
        receive("part");
        // The press has to fall between the part and the whole: that is what marks the part as
        // taken.
        if (takenFromTheTray)
            program->trayLeftPressed();
        extend("part and whole");
        QCOMPARE(program->lastReceived().bytes, QByteArray("part and whole"));
        QCOMPARE(clipboard->puts.size(), puts);
        // The row without puts has no last element to look at.
        if (puts > 0)
            QCOMPARE(clipboard->puts.back().text, QByteArray("part and whole"));
        QTEST(program->status(), "status");
    }

    void aTrayPressTakesTheLastReceivedText() {
        // With nothing received yet, the press has nothing to take: it shows Ready and leaves the
        // clipboard alone.
        program->trayLeftPressed();
        QCOMPARE(program->status(), std::optional(Status::Ready));
        QVERIFY(clipboard->puts.isEmpty());
        // The receiving option is not switched on here, so the single put expected below comes
        // from the press.
        receive(japanese);
        program->trayLeftPressed();
        QCOMPARE(program->status(), std::optional(Status::Taken));
        QCOMPARE(clipboard->puts, (QList<FakeClipboard::Put>{{japanese, CodePage::Cp932}}));
    }

    // Texts can come faster than the user answers a box: the window shows one at a time.
    void aClipboardThatCannotBeTakenIsReported() {
        // Makes the fake refuse the text, as when the system's clipboard cannot be opened.
        clipboard->takes = false;
        program->setReceiveIntoClipboard(true);
        receive("text");
        QCOMPARE(errors, (QList<std::pair<QByteArray, ErrorBox::Kind>>{
                             {"クリップボードを開くことができません", ErrorBox::Kind::Clipboard}}));
        // The expected error has been compared; left in the list, it would fail the check in
        // cleanup().
        errors.clear();
    }

    void theShortcutSendsOnlyWhileItsOptionIsOn_data() {
        QTest::addColumn<bool>("option");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    void theShortcutSendsOnlyWhileItsOptionIsOn() {
        QFETCH(bool, option);
        // Set by hand, because this case never calls holdShortcut(). With the option off, the
        // press must then be ignored.
        shortcut->registered = true;
        program->setSendWithShortcut(option);
        shortcut->press();
        // Counts how often the program asked for the clipboard's text, the first step of sending.
        // No connection is needed to see it.
        QCOMPARE(clipboard->requests, option ? 1 : 0);
    }

    // Held from the start-up step to the shutdown step, and then exactly while the option is.
    void theShortcutFollowsItsOptionWhileHeld() {
        program->setSendWithShortcut(true);
        // The option alone registers nothing before the start-up step has been taken.
        QVERIFY(!shortcut->isRegistered());
        program->holdShortcut();
        QVERIFY(shortcut->isRegistered());
        program->setSendWithShortcut(false);
        QVERIFY(!shortcut->isRegistered());
        program->setSendWithShortcut(true);
        QVERIFY(shortcut->isRegistered());
        program->releaseShortcut();
        QVERIFY(!shortcut->isRegistered());
        // After the release the option no longer has a hold on the shortcut, so setting it again
        // must not register it a second time.
        program->setSendWithShortcut(true);
        QVERIFY(!shortcut->isRegistered());
    }

    // An empty optional is a clipboard without text, which sends nothing and shows Ready. A text
    // trimmed down to nothing is another case: it shows Sent, though no bytes go out.
    void sendingTrimsWhenAskedAndShowsSent_data() {
        QTest::addColumn<std::optional<QByteArray>>("offered");
        QTest::addColumn<bool>("trim");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<std::optional<Status>>("status");
        QTest::newRow("as copied") << std::optional<QByteArray>(" a b \r\n") << false
                                   << QByteArray(" a b \r\n") << std::optional(Status::Sent);
        QTest::newRow("trimmed") << std::optional<QByteArray>(" a b \r\n") << true
                                 << QByteArray("a b") << std::optional(Status::Sent);
        QTest::newRow("trimmed to nothing") << std::optional<QByteArray>(" \r\n") << true
                                            << QByteArray() << std::optional(Status::Sent);
        QTest::newRow("no text") << std::optional<QByteArray>() << false << QByteArray()
                                 << std::optional(Status::Ready);
    }
    void sendingTrimsWhenAskedAndShowsSent() {
        QFETCH(std::optional<QByteArray>, offered);
        QFETCH(bool, trim);
        QFETCH(QByteArray, sent);
        connectToServer();
        clipboard->offered = offered;
        program->setTrim(trim);
        program->sendClipboard();
        // The status can be empty while the sending is under way, so a value is awaited before it
        // is compared.
        QTRY_VERIFY_WITH_TIMEOUT(program->status().has_value(), waitMs);
        QTEST(program->status(), "status");
        // An empty expectation would match the empty `wire` at once and prove nothing, so those
        // rows rest on the status.
        if (!sent.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(wire, sent, waitMs);
    }

    // Once the close sequence has succeeded, nothing goes out any more.
    void anEndedSessionSendsNothingAndKeepsItsDestination() {
        program->endSession();
        program->sendClipboard();
        program->destinationLeft("elsewhere");
        // The clipboard is not even asked, and leaving the destination field neither changes the
        // host nor opens a connection.
        QCOMPARE(clipboard->requests, 0);
        QCOMPARE(program->connection().host(), QByteArray("localhost"));
        QVERIFY(!program->isConnectionOpen());
    }

    // Taking the destination's texts alone, the listener's filter decides at accept; a peer
    // taken before the destination changed is judged again as it does, and released when it
    // is no longer the destination.
    void aNewDestinationReleasesPeersNoLongerTaken_data() {
        QTest::addColumn<QByteArray>("newHost");
        QTest::addColumn<int>("peersLeft");
        QTest::newRow("another destination") << QByteArray("127.0.0.2") << 0;
        QTest::newRow("the same destination") << QByteArray("127.0.0.1") << 1;
    }
    void aNewDestinationReleasesPeersNoLongerTaken() {
        QFETCH(QByteArray, newHost);
        QFETCH(int, peersLeft);
        // Set before the peer connects, so that the filter already holds when it is accepted.
        program->choosePeers("127.0.0.1", {.sendCodePage = settings::SendCodePage::Automatic,
                                           .acceptFrom = settings::AcceptFrom::DestinationOnly});
        // The filter goes by the destination's addresses, and being connected means they are
        // known. Without them the peer would be turned away at the door.
        connectToServer();
        program->listener().setPort(0);
        program->openListener();
        QTcpSocket peerSocket;
        peerSocket.connectToHost(QHostAddress::LocalHost, program->listener().localPort());
        QTRY_COMPARE_WITH_TIMEOUT(program->listener().peerCount(), 1, waitMs);
        program->destinationLeft(newHost);
        // The count is 1 already, so comparing it straight away would pass whatever follows.
        // Waiting for the connection first puts the comparison after the destination is up.
        if (peersLeft == 1)
            QTRY_VERIFY_WITH_TIMEOUT(program->connection().isConnected(), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(program->listener().peerCount(), peersLeft, waitMs);
        // Connections opened towards the shared server would otherwise wait there, and the next
        // case would take one of them for its own.
        while (server.hasPendingConnections())
            delete server.nextPendingConnection();
    }

    // The socket made first thing at start-up takes peers into the system's queue; their texts
    // are read once the listener's step adopts it.
    void aSocketMadeEarlyTakesPeersBeforeTheListenersStep() {
        const quint16 port = freePort();
        // From here the system completes connections by itself, which is why the peer below
        // connects although no listener is open yet.
        program->adoptListeningSocket(transfer::ListeningSocket::open(port));
        QTcpSocket peerSocket;
        peerSocket.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(peerSocket.waitForConnected(waitMs));
        peerSocket.write("sent before the step");
        // Pushes the bytes out before the peer hangs up, so text and end are both on their way
        // when the listener starts.
        QVERIFY(peerSocket.waitForBytesWritten(waitMs));
        peerSocket.disconnectFromHost();
        // The step has to come before endStartUp(), which closes an early socket that nobody
        // adopted.
        program->openListener();
        program->endStartUp();
        QTRY_COMPARE_WITH_TIMEOUT(program->lastReceived().bytes, QByteArray("sent before the step"),
                                  waitMs);
        // This case sets no port on the listener, so the number shows that the early socket itself
        // was adopted.
        QCOMPARE(program->listener().localPort(), port);
    }

    // What kept the early socket from being made is shown at the listener's step, in its
    // place; a start-up that ends before that step closes it.
    void anEarlySocketFailsOrClosesAtItsPlace() {
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::AnyIPv4));
        // The port is taken, so open() yields an error instead of a socket. Handing it over throws
        // nothing; the program keeps it until the listener's step.
        program->adoptListeningSocket(transfer::ListeningSocket::open(holder.serverPort()));
        try {
            program->openListener();
            QFAIL("the taken port was not told");
        } catch (const core::StepError& error) {
            // The message must name the operation that failed back then, the bind, with the
            // system's reason for it.
            QCOMPARE(QByteArray(error.what()),
                     (transfer::SocketError{transfer::SocketError::Operation::Bind, EADDRINUSE}
                          .message()));
        }
        QVERIFY(!program->isListening());

        const quint16 port = freePort();
        program->adoptListeningSocket(transfer::ListeningSocket::open(port));
        // Start-up ends here without the listener's step, so the adopted socket has to be closed
        // and the port given back.
        program->endStartUp();
        QTcpSocket peerSocket;
        peerSocket.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(!peerSocket.waitForConnected(waitMs));
        // A refusal, unlike a timeout, shows that nothing listens on the port any more.
        QCOMPARE(peerSocket.error(), QAbstractSocket::ConnectionRefusedError);
    }

    void aRightPressOpensTheConnectionAndShowsReady() {
        // Starts from another status, so that Ready below is known to come from the press.
        program->setStatus(Status::Received);
        program->setDestination("127.0.0.1");
        program->connection().setPort(server.serverPort());
        program->trayRightPressed();
        QCOMPARE(program->status(), std::optional(Status::Ready));
        QVERIFY(program->isConnectionOpen());
        // The connection is real and reaches the shared server, so it is awaited and deleted
        // before the next case looks for its own.
        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), waitMs);
        delete server.nextPendingConnection();
    }
};

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"

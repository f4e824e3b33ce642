/*
 * Drives TClientSocket against real listeners on the loopback interface and checks what arrives,
 * what is reported and which state the socket ends in. A Receiver plays the remote end, and a
 * Client wraps the socket with an error handler that records failures and then acts as the test
 * chose. Opening is asynchronous, so the tests start it and wait with a timeout while the event
 * loop runs; Receiver and Client do nothing without that loop. Errors that the handler leaves
 * standing, or raises itself, come to a sink that init() installs and that fills m_raised, except
 * for an opening that fails at once and throws to its caller.
 */
#include "PrivateNetwork.h"
#include "platform/Application.h"
#include "platform/Exceptions.h"
#include "transfer/ClientSocket.h"
#include "transfer/SocketErrors.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <cerrno>
#include <memory>
#include <vector>

using namespace transfer;
using platform::ESocketError;

namespace {

constexpr int NETWORK_TIMEOUT_MS = 20000;

// A plain listener on 127.0.0.1 that keeps what each of its connections brought.
class Receiver {
public:
    // One accepted connection: what it has brought so far, and whether it has ended. The bytes are
    // complete only once ended is true, so tests wait for that before comparing them.
    struct Connection {
        QTcpSocket* socket;
        QByteArray bytes;
        bool ended = false;
    };

    // Port 0 lets the system choose a free port, so tests running side by side do not collide;
    // port() tells which one it became.
    Receiver() {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] { takeWaiting(); });
    }
    quint16 port() const { return m_server.serverPort(); }
    int count() const { return static_cast<int>(m_connections.size()); }
    Connection& at(int index) { return *m_connections.at(index); }
    bool endedWith(const QByteArray& bytes) {
        return count() == 1 && at(0).ended && at(0).bytes == bytes;
    }

private:
    // One newConnection signal may stand for several waiting connections, so this takes them until
    // nextPendingConnection() returns null.
    void takeWaiting() {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            // The slots below keep a reference to this Connection. Holding it through a unique_ptr
            // keeps its address fixed when the vector grows; stored by value, it would move and
            // leave the references dangling.
            Connection& c = *m_connections.emplace_back(new Connection{socket, {}});
            QObject::connect(socket, &QIODevice::readyRead, socket,
                             [&c] { c.bytes += c.socket->readAll(); });
            QObject::connect(socket, &QAbstractSocket::disconnected, socket, [&c] {
                // Takes what is still buffered before ended is set, so that whoever sees ended
                // also sees the last bytes. A socket that is already closed for reading is left
                // alone.
                if (c.socket->isReadable())
                    c.bytes += c.socket->readAll();
                c.ended = true;
            });
        }
    }

    // Outlives the server, whose sockets still signal while they are destroyed.
    std::vector<std::unique_ptr<Connection>> m_connections;
    QTcpServer m_server;
};

// A port on which nobody listens.
quint16 refusedPort() {
    // The system picks a free port, and the server gives it up again when it goes out of scope on
    // return, so a connection to that number is refused.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// What the recording handler does after noting a failure: close the socket and set the code to 0,
// leave the code as it came, or throw.
enum class Handler { Clears, LeavesStanding, Raises };
// What a failure raises beyond its notification.
enum Report { Nothing, AsyncError, LookupError, HandlerError, RaisedByOpening };

struct Failure {
    QObject* sender;
    TCustomWinSocket* socket;
    TErrorEvent event;
    int code;
};

// The outgoing connection with an error handler that records each failure.
struct Client {
    // The handler captures this, so a Client has to stay where it was constructed; a copy's
    // handler would still write to the first one.
    Client(const QByteArray& host, quint16 port) {
        socket.SetHost(host);
        socket.SetPort(port);
        socket.OnError = [this](QObject* sender, TCustomWinSocket* s, TErrorEvent event,
                                int& code) {
            // Recorded before the switch, because code is a reference that Handler::Clears sets to
            // 0; the list keeps the number as it was reported.
            failures.append({sender, s, event, code});
            switch (handler) {
            case Handler::Clears:
                // What the window's handler does.
                socket.SetActive(false);
                code = 0;
                break;
            case Handler::LeavesStanding:
                break;
            case Handler::Raises:
                throw platform::Exception("handler failed");
            }
        };
    }
    // False means that the time ran out. A failed attempt does not end the wait early; it shows in
    // failures.
    bool open() {
        socket.SetActive(true);
        return QTest::qWaitFor([this] { return socket.Active(); }, NETWORK_TIMEOUT_MS);
    }
    int send(const QByteArray& text) { return socket.Socket()->SendText(text); }

    TClientSocket socket;
    Handler handler = Handler::Clears;
    QList<Failure> failures;
};

// Multiplying by 7 alone would repeat every 256 bytes. The i / 251 term shifts the sequence, so a
// byte always differs from the one 256 places before it: byte 0 is 0, while byte 256 is (1792 + 1)
// & 0xFF = 1. Blocks that were lost or swapped therefore show up in a comparison.
QByteArray pattern(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

} // namespace

Q_DECLARE_METATYPE(Handler)
Q_DECLARE_METATYPE(transfer::TErrorEvent)

class TestClientSocket : public QObject {
    Q_OBJECT
public:
    explicit TestClientSocket(bool isolated)
        : m_isolated(isolated) {}

private Q_SLOTS:
    // QTest calls this before each test function and each data row, so m_raised holds only what
    // the current row raised.
    void init() {
        m_raised.clear();
        platform::SetHandlerErrorSink(
            [this](std::exception_ptr error, std::function<void()> closed) {
                // Keeps the message and calls closed right away, as no window is there to be
                // dismissed. The callback may be empty, hence the check.
                m_raised << platform::ExceptionMessage(error);
                if (closed)
                    closed();
            });
    }
    // The sink captures this test object, so it is taken out again after every row.
    void cleanup() { platform::SetHandlerErrorSink({}); }

    void deliversBytesExactly() {
        Receiver receiver;
        Client client("127.0.0.1", receiver.port());
        QVERIFY(client.open());
        // All 256 byte values, zero included, so text cut at a zero byte or changed by a character
        // conversion would not compare equal.
        QByteArray everyByte;
        for (int i = 0; i < 256; ++i)
            everyByte += static_cast<char>(i);
        QCOMPARE(client.send(everyByte), 256);
        QCOMPARE(client.send(QByteArray()), 0);
        QCOMPARE(client.send("tail"), 4);
        // Closing directly after sending must not lose the queued bytes: the state is Closed at
        // once, yet the receiver still gets 256 + 4 = 260 bytes.
        client.socket.SetActive(false);
        QCOMPARE(client.socket.state(), TClientSocket::State::Closed);
        QTRY_VERIFY_WITH_TIMEOUT(receiver.count() == 1 && receiver.at(0).ended, NETWORK_TIMEOUT_MS);
        QCOMPARE(receiver.at(0).bytes, everyByte + "tail");
        QVERIFY(client.failures.isEmpty());
        // Closed with no attempt under way: nothing is taken.
        QCOMPARE(client.send("late"), 0);
    }

    void textHandedOverWhileOpeningArrivesOnceConnected_data() {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QList<QByteArray>>("texts");
        QTest::addColumn<QByteArray>("arrives");
        QTest::newRow("one text, address")
            << QByteArray("127.0.0.1") << QList<QByteArray>{"abc"} << QByteArray("abc");
        QTest::newRow("one text, name")
            << QByteArray("localhost") << QList<QByteArray>{"abc"} << QByteArray("abc");
        QTest::newRow("a newer text replaces the kept one")
            << QByteArray("127.0.0.1") << QList<QByteArray>{"first", "second"}
            << QByteArray("second");
    }
    void textHandedOverWhileOpeningArrivesOnceConnected() {
        QFETCH(QByteArray, host);
        QFETCH(QList<QByteArray>, texts);
        QFETCH(QByteArray, arrives);
        Receiver receiver;
        Client client(host, receiver.port());
        client.socket.SetActive(true);
        // Holds for a numeric address as well as for a name: the attempt does not get further
        // before the event loop runs, so the texts below are surely handed over before the
        // connection stands.
        QCOMPARE(client.socket.state(), TClientSocket::State::LookingUp);
        // Each text counts as taken in full, even one that a later text replaces: "first" returns
        // 5 and "second" 6, but only "second" arrives.
        for (const QByteArray& text : texts)
            QCOMPARE(client.send(text), text.size());
        QTRY_VERIFY_WITH_TIMEOUT(client.socket.Active(), NETWORK_TIMEOUT_MS);
        client.socket.SetActive(false);
        QTRY_VERIFY_WITH_TIMEOUT(receiver.count() == 1 && receiver.at(0).ended, NETWORK_TIMEOUT_MS);
        QCOMPARE(receiver.at(0).bytes, arrives);
    }

    // The text belongs to the attempt during which it was handed over. Had it outlived the
    // failure, the second connection would bring "lost" along with or instead of "next".
    void failedAttemptDropsItsText() {
        Receiver receiver;
        Client client("127.0.0.1", refusedPort());
        client.socket.SetActive(true);
        client.send("lost");
        QTRY_COMPARE_WITH_TIMEOUT(client.failures.size(), 1, NETWORK_TIMEOUT_MS);
        client.socket.SetPort(receiver.port());
        QVERIFY(client.open());
        client.send("next");
        client.socket.SetActive(false);
        QTRY_VERIFY_WITH_TIMEOUT(receiver.count() == 1 && receiver.at(0).ended, NETWORK_TIMEOUT_MS);
        QCOMPARE(receiver.at(0).bytes, QByteArray("next"));
    }

    void largeTextArrivesWholeAndInOrder() {
        // 32 MiB is far more than socket buffers usually hold, so the text cannot leave in one
        // write and the rest has to be queued and sent in order.
        const QByteArray text = pattern(32 * 1024 * 1024);
        Receiver receiver;
        Client client("127.0.0.1", receiver.port());
        QVERIFY(client.open());
        QCOMPARE(client.send(text), text.size());
        // The orderly close comes after every byte written before it.
        client.socket.SetActive(false);
        QTRY_VERIFY_WITH_TIMEOUT(receiver.count() == 1 && receiver.at(0).ended, 60000);
        QCOMPARE(receiver.at(0).bytes.size(), text.size());
        // A plain check instead of QCOMPARE, as a mismatch in 32 MiB has no readable printout; the
        // sizes are compared first to tell a short text from a changed one.
        QVERIFY(receiver.at(0).bytes == text);
    }

    void failuresAreReportedAndLeaveItClosed_data() {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<Handler>("handler");
        QTest::addColumn<TErrorEvent>("event");
        QTest::addColumn<int>("code"); // 0: any number but 0
        QTest::addColumn<bool>("atOnce");
        QTest::addColumn<int>("report");
        // The .invalid domain is reserved and never resolves, so the lookup is bound to fail.
        const QByteArray unknown("lemora-test.invalid");
        QTest::newRow("refused") << QByteArray("127.0.0.1") << Handler::Clears
                                 << TErrorEvent::eeConnect << ECONNREFUSED << false << int(Nothing);
        QTest::newRow("refused, left standing")
            << QByteArray("127.0.0.1") << Handler::LeavesStanding << TErrorEvent::eeConnect
            << ECONNREFUSED << false << int(AsyncError);
        QTest::newRow("refused, handler raises")
            << QByteArray("127.0.0.1") << Handler::Raises << TErrorEvent::eeConnect << ECONNREFUSED
            << false << int(HandlerError);
        // Only loopback is up in the test's own network: no route leads there.
        QTest::newRow("network unreachable")
            << QByteArray("192.0.2.1") << Handler::Clears << TErrorEvent::eeConnect << ENETUNREACH
            << false << int(Nothing);
        QTest::newRow("unknown host")
            << unknown << Handler::Clears << TErrorEvent::eeLookup << 0 << false << int(Nothing);
        QTest::newRow("unknown host, left standing")
            << unknown << Handler::LeavesStanding << TErrorEvent::eeLookup << 0 << false
            << int(LookupError);
        // An empty host needs no lookup, so the failure comes inside SetActive() itself, before
        // the event loop runs.
        QTest::newRow("empty host") << QByteArray() << Handler::Clears << TErrorEvent::eeLookup
                                    << NO_ADDRESS_ERROR << true << int(Nothing);
        // Since the failure happens within the caller's own SetActive(), a code left standing is
        // thrown there as ESocketError and does not go to the sink.
        QTest::newRow("empty host, left standing")
            << QByteArray() << Handler::LeavesStanding << TErrorEvent::eeLookup << NO_ADDRESS_ERROR
            << true << int(RaisedByOpening);
    }
    void failuresAreReportedAndLeaveItClosed() {
        QFETCH(QByteArray, host);
        QFETCH(Handler, handler);
        QFETCH(TErrorEvent, event);
        QFETCH(int, code);
        QFETCH(bool, atOnce);
        QFETCH(int, report);
        // These are the rows with the unknown name and the unreachable address; the loopback and
        // empty hosts run anywhere.
        if ((host.endsWith(".invalid") || host.startsWith("192.0.2.")) && !m_isolated)
            QSKIP("no network namespace of our own: the request would leave the machine");

        Client client(host, refusedPort());
        client.handler = handler;
        QByteArray raisedByOpening;
        try {
            client.socket.SetActive(true);
        } catch (const ESocketError& error) {
            raisedByOpening = error.Message();
        }
        // Checked before any event is served: one failure already for the empty host, none yet for
        // the others, whose failure must come through the event loop.
        QCOMPARE(client.failures.size(), atOnce ? 1 : 0);
        QTRY_COMPARE_WITH_TIMEOUT(client.failures.size(), 1, NETWORK_TIMEOUT_MS);

        const Failure failure = client.failures.first();
        QCOMPARE(failure.sender, &client.socket);
        QCOMPARE(failure.socket, client.socket.Socket());
        QCOMPARE(failure.event, event);
        if (code != 0)
            QCOMPARE(failure.code, code);
        else
            QVERIFY(failure.code != 0);
        QCOMPARE(client.socket.state(), TClientSocket::State::Closed);
        QVERIFY(!client.socket.Active());

        // The two ways an error can surface: messages that reach the sink, and the one thrown by
        // SetActive(). Both are compared below, so a row also proves that the other way stayed
        // silent; for Nothing both stay empty.
        QList<QByteArray> reported;
        QByteArray raised;
        switch (report) {
        case AsyncError:
            reported << AsyncSocketErrorMessage(failure.code);
            break;
        case LookupError:
            reported << SocketErrorMessage(ResolverErrorText(failure.code), failure.code,
                                           "ASync Lookup");
            break;
        case HandlerError:
            // The handler's own exception takes the place of the socket error's message: the sink
            // gets this one entry and no second one for the refused connection.
            reported << "handler failed";
            break;
        case RaisedByOpening:
            raised = QByteArrayLiteral("アドレスが指定されていません");
            break;
        }
        QCOMPARE(m_raised, reported);
        QCOMPARE(raisedByOpening, raised);
    }

    void secondOpeningAbandonsFirst_data() {
        QTest::addColumn<QByteArray>("host");
        QTest::newRow("address") << QByteArray("127.0.0.1");
        QTest::newRow("name") << QByteArray("localhost");
    }
    void secondOpeningAbandonsFirst() {
        QFETCH(QByteArray, host);
        Receiver first;
        Receiver second;
        Client client(host, first.port());
        client.socket.SetActive(true);
        QCOMPARE(client.socket.state(), TClientSocket::State::LookingUp);
        // The port changes while the first attempt is still under way, and SetActive(true) then
        // starts over with the new port without a close in between.
        client.socket.SetPort(second.port());
        client.socket.SetActive(true);
        QTRY_VERIFY_WITH_TIMEOUT(client.socket.Active(), NETWORK_TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(second.count(), 1, NETWORK_TIMEOUT_MS);
        // A connection of the abandoned attempt would reach `first` before this one.
        QTcpSocket sentinel;
        sentinel.connectToHost(QHostAddress::LocalHost, first.port());
        QTRY_VERIFY_WITH_TIMEOUT(first.count() > 0, NETWORK_TIMEOUT_MS);
        QCOMPARE(first.count(), 1);
        // The only connection that first received comes from the sentinel's own local port, so the
        // abandoned attempt never connected.
        QCOMPARE(first.at(0).socket->peerPort(), sentinel.localPort());
        QVERIFY(client.failures.isEmpty());
    }

    void handlerMayOpenAnew() {
        Receiver receiver;
        Client client("127.0.0.1", refusedPort());
        int failures = 0;
        // Replaces the Client's recording handler, so client.failures stays empty here and the
        // local counter takes its place. The new attempt starts while the failure of the old one
        // is still being reported, and must survive the handler's return.
        client.socket.OnError = [&](QObject*, TCustomWinSocket*, TErrorEvent, int& code) {
            ++failures;
            client.socket.SetPort(receiver.port());
            client.socket.SetActive(true);
            code = 0;
        };
        client.socket.SetActive(true);
        QTRY_VERIFY_WITH_TIMEOUT(client.socket.Active(), NETWORK_TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(receiver.count(), 1, NETWORK_TIMEOUT_MS);
        QCOMPARE(failures, 1);
        QVERIFY(m_raised.isEmpty());
    }

    void peerCloseIsOrderlyAndSilent() {
        Receiver receiver;
        Client client("127.0.0.1", receiver.port());
        QVERIFY(client.open());
        // The client may be connected before the receiver has accepted, and at(0) throws while the
        // list is empty.
        QTRY_COMPARE_WITH_TIMEOUT(receiver.count(), 1, NETWORK_TIMEOUT_MS);
        receiver.at(0).socket->disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(client.socket.state(), TClientSocket::State::Closed,
                                  NETWORK_TIMEOUT_MS);
        QVERIFY(client.failures.isEmpty());
        QVERIFY(m_raised.isEmpty());
        QCOMPARE(client.send("after"), 0);
        QVERIFY(client.open());
        // The count is 2 because the receiver keeps the ended connection in its list; the same
        // client object has connected a second time.
        QTRY_COMPARE_WITH_TIMEOUT(receiver.count(), 2, NETWORK_TIMEOUT_MS);
    }

    void hostWhileConnected_data() {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<bool>("refused");
        QTest::newRow("same text") << QByteArray("localhost") << false;
        // Counts as the same host, so nothing is raised, but the spelling already set stays:
        // Host() still gives "localhost".
        QTest::newRow("other letter case") << QByteArray("LocalHOST") << false;
        QTest::newRow("other host") << QByteArray("127.0.0.1") << true;
        QTest::newRow("one byte more") << QByteArray("localhost.") << true;
    }
    void hostWhileConnected() {
        QFETCH(QByteArray, host);
        QFETCH(bool, refused);
        Receiver receiver;
        Client client("localhost", receiver.port());
        QVERIFY(client.open());
        QByteArray raised;
        try {
            // While connected, only a host that differs is refused, and the refusal changes
            // nothing: the old host and the connection both remain.
            client.socket.SetHost(host);
        } catch (const ESocketError& error) {
            raised = error.Message();
        }
        QCOMPARE(raised, refused ? QByteArrayLiteral("ソケットを使用中は値を変更できません")
                                 : QByteArray());
        QCOMPARE(client.socket.Host(), QByteArray("localhost"));
        QVERIFY(client.socket.Active());
    }

    // Setting a host that differs only in letter case keeps the first spelling even while closed.
    // Any other text is stored byte for byte, with its outer spaces.
    void hostWhileClosed() {
        TClientSocket socket;
        socket.SetHost("localhost");
        socket.SetHost("LOCALHOST");
        QCOMPARE(socket.Host(), QByteArray("localhost"));
        socket.SetHost(" other host ");
        QCOMPARE(socket.Host(), QByteArray(" other host "));
    }

    void sameHost_data() {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("equal") << QByteArray("host-1") << QByteArray("host-1") << true;
        QTest::newRow("ASCII letter case") << QByteArray("Host-1") << QByteArray("hOST-1") << true;
        QTest::newRow("both empty") << QByteArray() << QByteArray() << true;
        QTest::newRow("different") << QByteArray("host-1") << QByteArray("host-2") << false;
        QTest::newRow("prefix") << QByteArray("host") << QByteArray("hostname") << false;
        // '[' (0x5B) and '{' (0x7B) differ by 0x20, just as 'A' and 'a' do, so a comparison that
        // merely ignores that bit would wrongly match them. The row below does the same with 0xC3
        // and 0xE3.
        QTest::newRow("brackets are not letters") << QByteArray("[") << QByteArray("{") << false;
        QTest::newRow("bytes past ASCII have no case")
            << QByteArray("\xC3\x80") << QByteArray("\xE3\x80") << false;
    }
    void sameHost() {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(bool, same);
        QCOMPARE(TClientSocket::SameHost(a, b), same);
        // Compared both ways round, so that a comparison going by the length of one side only
        // would fail on "host" and "hostname".
        QCOMPARE(TClientSocket::SameHost(b, a), same);
    }

private:
    // Whether the test has a network of its own; without one, the rows that would send requests
    // off the machine are skipped.
    bool m_isolated;
    // Messages that reached the error sink during the current row, in order of arrival.
    QList<QByteArray> m_raised;
};

int main(int argc, char** argv) {
    return RunInPrivateNetwork<TestClientSocket>(argc, argv);
}

#include "tst_clientsocket.moc"

/*
 * Runs a real listener against plain blocking sockets over loopback and checks what its handlers
 * see: how bytes are grouped into texts, how peers leave, and how errors are reported. RawClient
 * plays the peer, and Listener wraps the server and records each handler call as an Event. Errors
 * that reach the application's sink are collected by the test class, together with the callback
 * that says their box was closed. Listener and tests share one thread, so nothing is delivered
 * until a QTRY macro or qWaitFor turns the event loop; a test can therefore line up several steps
 * before the listener notices the first.
 */
#include "PrivateNetwork.h"
#include "platform/Application.h"
#include "platform/Exceptions.h"
#include "transfer/ByteGatherer.h"
#include "transfer/ServerSocket.h"
#include "transfer/ServerWinSocket.h"
#include "transfer/SocketErrors.h"

#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <cerrno>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace transfer;

namespace {

// An upper bound for failing runs: the waits end as soon as their condition holds.
constexpr int NETWORK_TIMEOUT_MS = 20000;

// A peer as any program would be one: a blocking socket connected to 127.0.0.1.
class RawClient {
public:
    // Port 0 makes the socket but leaves it unconnected, for a test that needs the descriptor
    // before it connects or wants to see the result of connecting.
    explicit RawClient(quint16 port)
        : m_descriptor(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        if (port != 0)
            connectTo(port);
    }
    ~RawClient() {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    // The kernel completes the handshake from the listen queue, so this blocking call returns
    // before the listener has accepted, and can run on the listener's own thread.
    bool connectTo(quint16 port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(m_descriptor, reinterpret_cast<const sockaddr*>(&address),
                         sizeof address) == 0;
    }
    // True when the whole text was taken. MSG_NOSIGNAL turns writing to a closed connection into
    // an error return; the default SIGPIPE would end the test program.
    bool send(const QByteArray& bytes) {
        return ::send(m_descriptor, bytes.constData(), bytes.size(), MSG_NOSIGNAL) == bytes.size();
    }
    // The descriptor is forgotten as it is closed, so the destructor cannot close the same number
    // again after something else has been given it.
    void close() { ::close(std::exchange(m_descriptor, -1)); }
    // Closing with a zero linger time resets the connection.
    void reset() {
        const linger abort{1, 0};
        ::setsockopt(m_descriptor, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        close();
    }
    // Ends both directions but keeps the descriptor, so a send blocked in another thread returns
    // while its descriptor is still valid.
    void shutdown() { ::shutdown(m_descriptor, SHUT_RDWR); }
    // How the listener ended the connection, once it has: 0 for the end of the stream, else
    // the error number (a reset gives ECONNRESET). The listener never writes.
    std::optional<int> end() {
        // The answer is kept because the kernel reports a reset once; a second recv would return 0
        // and look like an orderly end.
        if (m_end)
            return m_end;
        // A zero timeout makes this a glance, not a wait: the caller repeats it while the event
        // loop runs, which the listener needs to make progress.
        pollfd waiting{m_descriptor, POLLIN, 0};
        if (::poll(&waiting, 1, 0) != 1)
            return std::nullopt;
        char byte;
        const ssize_t got = ::recv(m_descriptor, &byte, 1, MSG_DONTWAIT);
        if (got < 0 && errno == EAGAIN)
            return std::nullopt;
        // Zero bytes is the end of the stream, a failure gives errno, and -1 marks a byte that
        // arrived although none was expected.
        m_end = got == 0 ? 0 : got < 0 ? errno : -1;
        return m_end;
    }

private:
    int m_descriptor;
    std::optional<int> m_end;
};

// One handler call, as it looked on entry. A Read event fills text and leaves error and code at
// zero; an Error event does the reverse.
struct Event {
    enum Kind { Read, Error } kind;
    QObject* sender;
    TCustomWinSocket* socket;
    QByteArray text;
    TErrorEvent error;
    int code;
    // How many peers the listener held while the event was handled.
    int connections;
};

// A listener on a port of the system's choosing, with handlers that record every event
// (and silence the errors, as the window's do).
struct Listener {
    // The handlers are in place before the server opens, so no event can slip past them. They hold
    // this, so a Listener has to stay where it was built.
    Listener() {
        server.SetPort(0);
        server.OnClientRead = [this](QObject* sender, TCustomWinSocket* socket) {
            events.append({Event::Read,
                           sender,
                           socket,
                           socket->ReceiveText(),
                           {},
                           0,
                           server.ActiveConnections()});
        };
        server.OnClientError = [this](QObject* sender, TCustomWinSocket* socket, TErrorEvent error,
                                      int& code) {
            // Recorded before the code is cleared below, so the event keeps the original error
            // number.
            events.append(
                {Event::Error, sender, socket, {}, error, code, server.ActiveConnections()});
            if (clearsErrors)
                code = 0;
        };
        server.SetActive(true);
    }
    // The port the system actually gave, since the one asked for was 0.
    quint16 port() const { return server.LocalPort(); }
    // Counts bytes over all events, so a test can wait for the last byte first and then check into
    // how many texts they were divided.
    qsizetype bytesRead() const {
        qsizetype total = 0;
        for (const Event& event : events)
            total += event.text.size();
        return total;
    }
    // One entry for each event in order of arrival; an Error event would add an empty one.
    QList<QByteArray> texts() const {
        QList<QByteArray> all;
        for (const Event& event : events)
            all << event.text;
        return all;
    }
    // Connects peers one at a time, so that their order of acceptance is known.
    std::vector<std::unique_ptr<RawClient>> connectPeers(int count) {
        std::vector<std::unique_ptr<RawClient>> peers;
        for (int i = 0; i < count; ++i) {
            peers.push_back(std::make_unique<RawClient>(port()));
            // Taken before the event loop turns again, so the peer just connected is not yet
            // counted.
            const int expected = server.ActiveConnections() + 1;
            // On a timeout the empty result closes the peers made so far, and the callers' check
            // of the size fails the test.
            if (!QTest::qWaitFor([&] { return server.ActiveConnections() == expected; },
                                 NETWORK_TIMEOUT_MS))
                return {};
        }
        return peers;
    }

    TServerSocket server;
    QList<Event> events;
    // False leaves the error code standing, which sends the error on to the application's sink.
    bool clearsErrors = true;
};

// The first term alone repeats every 256 bytes, so swapped blocks would go unnoticed; the second
// shifts it by one every 509. With pieces of 8192 bytes, the first starts with 0 and the second
// with 16 (8192 * 13 is 0 modulo 256, and 8192 / 509 is 16).
QByteArray pattern(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 13 + i / 509) & 0xFF);
    return bytes;
}

} // namespace

class TestServerSocket : public QObject {
    Q_OBJECT
public:
    explicit TestServerSocket(bool) {}

private Q_SLOTS:
    // Runs before each test and each data row, so no message or open box carries over from the one
    // before.
    void init() {
        m_raised.clear();
        m_closeBox.clear();
        platform::SetHandlerErrorSink(
            [this](std::exception_ptr error, std::function<void()> closed) {
                m_raised << platform::ExceptionMessage(error);
                // Keeping the callback uncalled stands for a box still on the screen; a test
                // closes the box by calling it.
                m_closeBox << std::move(closed);
            });
    }
    void cleanup() {
        // The sink goes first, so nothing the callbacks below set off can append to the list being
        // walked.
        platform::SetHandlerErrorSink({});
        for (auto& closed : m_closeBox)
            if (closed)
                closed();
    }

    void severalPeersEachDelivered() {
        Listener listener;
        auto peers = listener.connectPeers(3);
        QCOMPARE(peers.size(), 3u);
        for (int i = 0; i < 3; ++i)
            QVERIFY(peers[i]->send("text " + QByteArray::number(i)));
        QTRY_COMPARE_WITH_TIMEOUT(listener.events.size(), 3, NETWORK_TIMEOUT_MS);
        for (int i = 0; i < 3; ++i) {
            // Events of different peers may come in any order, so each is found by its socket.
            // Connections are in order of acceptance, which connectPeers made the order of
            // connecting.
            const auto event =
                std::find_if(listener.events.begin(), listener.events.end(), [&](const Event& e) {
                    return e.socket == listener.server.Connections(i);
                });
            QVERIFY(event != listener.events.end());
            QCOMPARE(event->kind, Event::Read);
            QCOMPARE(event->text, "text " + QByteArray::number(i));
            QCOMPARE(event->sender, listener.server.Socket());
        }
    }

    // Eight pieces of 8192 bytes, 10 ms apart, must come out as a single event: short gaps do not
    // end a text.
    void textInPiecesArrivesAsOne() {
        constexpr int pieces = 8;
        const QByteArray text = pattern(64 * 1024);
        const qsizetype pieceSize = text.size() / pieces;
        Listener listener;
        auto peers = listener.connectPeers(1);
        QCOMPARE(peers.size(), 1u);
        int sent = 0;
        QTimer pace;
        // Keeps the gaps close to 10 ms, as a long enough pause would rightly split the text.
        pace.setTimerType(Qt::PreciseTimer);
        pace.setInterval(10);
        connect(&pace, &QTimer::timeout, this, [&] {
            peers[0]->send(text.mid(sent * pieceSize, pieceSize));
            if (++sent == pieces)
                pace.stop();
        });
        pace.start();
        QTRY_COMPARE_WITH_TIMEOUT(listener.bytesRead(), text.size(), NETWORK_TIMEOUT_MS);
        QCOMPARE(listener.events.size(), 1);
        QVERIFY(listener.events[0].text == text);
    }

    void shortTextsApartAreTwoTexts() {
        Listener listener;
        auto peers = listener.connectPeers(1);
        QCOMPARE(peers.size(), 1u);
        QVERIFY(peers[0]->send("one"));
        // The counterpart of the test above: a pause of 100 ms does end a text. Waiting for all 6
        // bytes makes sure this timer has fired before its captures go.
        QTimer::singleShot(100, this, [&] { peers[0]->send("two"); });
        QTRY_COMPARE_WITH_TIMEOUT(listener.bytesRead(), 6, NETWORK_TIMEOUT_MS);
        QCOMPARE(listener.texts(), (QList<QByteArray>{"one", "two"}));
    }

    // The close comes straight after the text, so the listener may find both at once and must
    // still hand over the text.
    void textFollowedByCloseArrives() {
        Listener listener;
        auto peers = listener.connectPeers(1);
        QCOMPARE(peers.size(), 1u);
        QVERIFY(peers[0]->send("bye"));
        peers[0]->close();
        QTRY_COMPARE_WITH_TIMEOUT(listener.server.ActiveConnections(), 0, NETWORK_TIMEOUT_MS);
        QCOMPARE(listener.events.size(), 1);
        QCOMPARE(listener.events[0].kind, Event::Read);
        QCOMPARE(listener.events[0].text, QByteArray("bye"));
        // Delivered before the connection was released.
        QCOMPARE(listener.events[0].connections, 1);
    }

    void resetPeerIsReleasedAndOthersGoOn_data() {
        QTest::addColumn<bool>("handlerClears");
        QTest::newRow("handled") << true;
        QTest::newRow("left standing") << false;
    }
    void resetPeerIsReleasedAndOthersGoOn() {
        QFETCH(bool, handlerClears);
        Listener listener;
        listener.clearsErrors = handlerClears;
        auto peers = listener.connectPeers(2);
        QCOMPARE(peers.size(), 2u);
        // Both pointers are taken before the reset, because afterwards index 0 belongs to the peer
        // that stays. The released one is used for comparison only and must not be followed.
        TCustomWinSocket* resetting = listener.server.Connections(0);
        TCustomWinSocket* staying = listener.server.Connections(1);
        QVERIFY(peers[0]->send("partial"));
        peers[0]->reset();
        QTRY_COMPARE_WITH_TIMEOUT(listener.server.ActiveConnections(), 1, NETWORK_TIMEOUT_MS);
        QCOMPARE(listener.server.Connections(0), staying);

        // The bytes that came before the reset are delivered first.
        QCOMPARE(listener.events.size(), 2);
        QCOMPARE(listener.events[0].kind, Event::Read);
        QCOMPARE(listener.events[0].socket, resetting);
        QCOMPARE(listener.events[0].text, QByteArray("partial"));
        QCOMPARE(listener.events[1].kind, Event::Error);
        QCOMPARE(listener.events[1].socket, resetting);
        QCOMPARE(listener.events[1].error, TErrorEvent::eeDisconnect);
        QCOMPARE(listener.events[1].code, ECONNRESET);
        // A cleared code ends the matter in the handler; one left standing reaches the sink as a
        // message. The peer is released either way.
        QCOMPARE(m_raised, handlerClears ? QList<QByteArray>{}
                                         : QList<QByteArray>{AsyncSocketErrorMessage(ECONNRESET)});

        QVERIFY(peers[1]->send("still here"));
        QTRY_COMPARE_WITH_TIMEOUT(listener.events.size(), 3, NETWORK_TIMEOUT_MS);
        QCOMPARE(listener.events[2].socket, staying);
        QCOMPARE(listener.events[2].text, QByteArray("still here"));
    }

    // A peer that sends more than CapBytes without a pause loses its connection, with no text
    // delivered and no error shown, while the other peer is still served.
    void peerPastTheCapIsDropped() {
        Listener listener;
        auto peers = listener.connectPeers(2);
        QCOMPARE(peers.size(), 2u);
        TCustomWinSocket* other = listener.server.Connections(1);
        // A thread of its own keeps the flood coming whatever the event loop is doing, so the
        // peer never goes quiet.
        RawClient& flood = *peers[0];
        // One byte over the cap is enough. The result of the send is ignored, since the listener
        // may drop the connection in the middle of it.
        std::thread writer([&flood] { flood.send(QByteArray(ByteGatherer::CapBytes + 1, 'x')); });
        // A failing check returns early, and destroying a thread not yet joined would terminate
        // the program. The shutdown has to come before the join, or a send still blocked would
        // keep the join waiting.
        const auto joinWriter = qScopeGuard([&] {
            flood.shutdown();
            writer.join();
        });
        QTRY_COMPARE_WITH_TIMEOUT(listener.server.ActiveConnections(), 1, 60000);
        QCOMPARE(listener.server.Connections(0), other);
        QVERIFY(listener.events.isEmpty());
        QVERIFY(m_raised.isEmpty());

        QVERIFY(peers[1]->send("ok"));
        QTRY_COMPARE_WITH_TIMEOUT(listener.events.size(), 1, NETWORK_TIMEOUT_MS);
        QCOMPARE(listener.events[0].socket, other);
        QCOMPARE(listener.events[0].text, QByteArray("ok"));
    }

    void handlerErrorIsReportedAndPeerGoesOn() {
        Listener listener;
        int reads = 0;
        // Replaces the recording handler with one that takes the text, records it and then throws
        // on the first call.
        listener.server.OnClientRead = [&](QObject*, TCustomWinSocket* socket) {
            listener.events.append({Event::Read, nullptr, socket, socket->ReceiveText(), {}, 0, 0});
            if (++reads == 1)
                throw platform::Exception("クリップボードを開くことができません");
        };
        auto peers = listener.connectPeers(1);
        QCOMPARE(peers.size(), 1u);
        QVERIFY(peers[0]->send("one"));
        QTRY_COMPARE_WITH_TIMEOUT(listener.events.size(), 1, NETWORK_TIMEOUT_MS);
        // The exception reaches the sink with its message unchanged instead of leaving the event
        // loop, and the connection survives it.
        QCOMPARE(m_raised, QList<QByteArray>{"クリップボードを開くことができません"});
        QVERIFY(peers[0]->send("two"));
        QTRY_COMPARE_WITH_TIMEOUT(listener.events.size(), 2, NETWORK_TIMEOUT_MS);
        QCOMPARE(listener.texts(), (QList<QByteArray>{"one", "two"}));
    }

    void closingListenerClosesEveryPeerOrderly() {
        Listener listener;
        const quint16 port = listener.port();
        auto peers = listener.connectPeers(3);
        QCOMPARE(peers.size(), 3u);
        // Bytes nobody has read yet must not turn the close into a reset.
        QVERIFY(peers[1]->send("unread"));
        // No event loop has run since the send, so the text is still unread when the listener
        // closes.
        listener.server.SetActive(false);
        QVERIFY(!listener.server.Active());
        QCOMPARE(listener.server.ActiveConnections(), 0);
        for (auto& peer : peers) {
            QTRY_VERIFY_WITH_TIMEOUT(peer->end().has_value(), NETWORK_TIMEOUT_MS);
            // Zero is an orderly end of the stream; a reset would give ECONNRESET here.
            QCOMPARE(*peer->end(), 0);
        }
        QVERIFY(listener.events.isEmpty());
        QVERIFY(m_raised.isEmpty());
        // With nobody listening on the port the connection is refused at once.
        QCOMPARE(RawClient(0).connectTo(port), false);

        // Connections of this run still closing down do not keep the port.
        listener.server.SetPort(port);
        listener.server.SetActive(true);
        QCOMPARE(listener.server.LocalPort(), port);
    }

    // SetActive reports a failure to open by throwing to its caller, not through the sink, and
    // leaves the second server inactive and the first one untouched.
    void portTakenRaisesBind() {
        Listener listener;
        TServerSocket second;
        second.SetPort(listener.port());
        QByteArray raised;
        try {
            second.SetActive(true);
        } catch (const platform::ESocketError& error) {
            raised = error.Message();
        }
        QCOMPARE(raised, SocketErrorMessage(SystemErrorText(EADDRINUSE), EADDRINUSE, "bind"));
        QVERIFY(!second.Active());
        QVERIFY(listener.server.Active());
    }

    void acceptFailureShownOnceAndListenerRecovers() {
        Listener listener;
        TServerWinSocket* socket = listener.server.Socket();
        // The peer gets its descriptor now, as none can be had once the limit is lowered.
        RawClient peer(0);
        rlimit saved{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        // The limit holds for the whole process, so it is put back on a failed check too, or the
        // tests that follow would run out of descriptors.
        const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &saved); });
        // No descriptor at or above the lowest free one may be had: accept must fail.
        const int lowestFree = ::dup(0);
        ::close(lowestFree);
        rlimit tight = saved;
        // Just the soft limit is lowered, so the process may raise it again without privileges.
        tight.rlim_cur = static_cast<rlim_t>(lowestFree);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &tight), 0);

        // Succeeds although accept will fail, because the connection waits in the kernel's queue.
        QVERIFY(peer.connectTo(listener.port()));
        QTRY_COMPARE_WITH_TIMEOUT(m_raised.size(), 1, NETWORK_TIMEOUT_MS);
        QCOMPARE(m_raised[0], AsyncSocketErrorMessage(EMFILE));
        // While that box is open, the retries fail without a box of their own.
        const int failures = socket->acceptFailures();
        // Two more failures prove that the listener keeps retrying, so the unchanged number of
        // messages means they were held back.
        QTRY_VERIFY_WITH_TIMEOUT(socket->acceptFailures() >= failures + 2, NETWORK_TIMEOUT_MS);
        QCOMPARE(m_raised.size(), 1);
        // Once it is closed, the next failure shows again.
        std::exchange(m_closeBox, {}).first()();
        QTRY_COMPARE_WITH_TIMEOUT(m_raised.size(), 2, NETWORK_TIMEOUT_MS);

        // Descriptors free again: the waiting peer is taken and read.
        ::setrlimit(RLIMIT_NOFILE, &saved);
        // The peer has not reconnected: it is the same queued connection, taken by a later retry.
        QTRY_COMPARE_WITH_TIMEOUT(listener.server.ActiveConnections(), 1, NETWORK_TIMEOUT_MS);
        QVERIFY(peer.send("after"));
        QTRY_COMPARE_WITH_TIMEOUT(listener.events.size(), 1, NETWORK_TIMEOUT_MS);
        QCOMPARE(listener.events[0].text, QByteArray("after"));
    }

private:
    QList<QByteArray> m_raised;
    // The callbacks of boxes still open, in the order of m_raised; cleanup calls those a test has
    // left.
    QList<std::function<void()>> m_closeBox;
};

Q_DECLARE_METATYPE(transfer::TErrorEvent)

int main(int argc, char** argv) {
    // The tests open ports and connect to them, so the whole run is handed to the private network
    // helper instead of a stock QTest main.
    return RunInPrivateNetwork<TestServerSocket>(argc, argv);
}

#include "tst_serversocket.moc"

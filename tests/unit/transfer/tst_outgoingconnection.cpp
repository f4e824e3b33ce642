#include "DescriptorsExhausted.h"
#include "NameServer.h"
#include "Printing.h"
#include "PrivateNetwork.h"
#include "TestBytes.h"
#include "transfer/OutgoingConnection.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using transfer::OutgoingConnection;
using transfer::SocketError;
using State = OutgoingConnection::State;
using Operation = SocketError::Operation;

namespace {

constexpr int networkTimeoutMs = 20000;
constexpr qsizetype mib = 1024 * 1024;

// The resolver asks the test's name server, and waits long before it asks again.
constexpr char resolvConf[] = "nameserver 127.0.0.1\noptions timeout:30 attempts:2\n";

// Destinations the test's own network routes in each way (see initTestCase).
constexpr char blackholeRoute[] = "198.51.100.0/24";
constexpr char unreachableRoute[] = "203.0.113.0/24";
constexpr char prohibitedRoute[] = "198.18.0.0/24";

in_addr loopback() {
    return in_addr{htonl(INADDR_LOOPBACK)};
}

// A plain listener on 127.0.0.1 that keeps what each of its connections brought.
class Receiver {
public:
    struct Connection {
        QTcpSocket* socket;
        QByteArray bytes;
        bool ended = false;
    };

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
    // Connections wait in the system's queue, their bytes unread, until accepting resumes.
    void pauseAccepting() { m_server.pauseAccepting(); }
    void resumeAccepting() { m_server.resumeAccepting(); }

private:
    void takeWaiting() {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            Connection& c = *m_connections.emplace_back(new Connection{socket, {}});
            QObject::connect(socket, &QIODevice::readyRead, socket,
                             [&c] { c.bytes += c.socket->readAll(); });
            QObject::connect(socket, &QAbstractSocket::disconnected, socket, [&c] {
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
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// The outgoing connection, with what it reported and how it stood while it did.
struct Client {
    Client(const QByteArray& host, quint16 port) {
        connection.setHost(host);
        connection.setPort(port);
        QObject::connect(&connection, &OutgoingConnection::failed, [this](const SocketError& e) {
            failures.append(e);
            reports.append("failed");
            recordState();
        });
        QObject::connect(&connection, &OutgoingConnection::connectRejected,
                         [this](const SocketError& e) {
                             rejections.append(e);
                             reports.append("rejected");
                             recordState();
                         });
    }
    bool open() {
        return !connection.open() &&
               QTest::qWaitFor([this] { return connection.isConnected(); }, networkTimeoutMs);
    }
    // A closed connection takes nothing, also from inside its own signal.
    void recordState() {
        statesSeen.append(connection.state());
        takenWhileReporting.append(connection.send("while reporting"));
    }

    OutgoingConnection connection;
    QList<SocketError> failures;
    QList<SocketError> rejections;
    // Every signal, in order.
    QList<QByteArray> reports;
    QList<State> statesSeen;
    QList<qsizetype> takenWhileReporting;
};

// A peer as any program would be one, on a blocking socket that reads only when told to.
class RawPeer {
public:
    RawPeer() {
        m_listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Little room on the way in, so that a large text stays waiting at the sender.
        const int small = 4096;
        QVERIFY(::setsockopt(m_listening, SOL_SOCKET, SO_RCVBUF, &small, sizeof small) == 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr = loopback();
        if (::bind(m_listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listening, 1) != 0)
            qFatal("RawPeer: no port on loopback");
    }
    ~RawPeer() {
        ::close(m_listening);
        if (m_connection >= 0)
            ::close(m_connection);
    }
    quint16 port() const {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(m_listening, reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }
    bool accept() {
        m_connection = ::accept4(m_listening, nullptr, nullptr, SOCK_CLOEXEC);
        return m_connection >= 0;
    }
    // Ends this side of the stream; the peer may still write.
    void endWriting() { ::shutdown(m_connection, SHUT_WR); }
    // Whether the connection has ended with an error, without reading anything.
    bool hasFailed() const {
        pollfd state{m_connection, 0, 0};
        return ::poll(&state, 1, 0) == 1 && (state.revents & POLLERR) != 0;
    }
    // Reads every byte there is; gives how many, and how the stream ended (0 for its orderly
    // end, else the error number).
    std::pair<qsizetype, int> readToEnd() {
        std::array<char, 64 * 1024> buffer;
        qsizetype total = 0;
        for (;;) {
            const ssize_t got = ::recv(m_connection, buffer.data(), buffer.size(), 0);
            if (got > 0)
                total += got;
            else
                return {total, got == 0 ? 0 : errno};
        }
    }

private:
    int m_listening;
    int m_connection = -1;
};

QByteArray systemText(int code) {
    return QByteArray(std::strerror(code));
}

bool addRoute(const char* type, const char* destination) {
    return QProcess::execute(QStringLiteral("ip"),
                             {QStringLiteral("route"), QStringLiteral("add"),
                              QString::fromLatin1(type), QString::fromLatin1(destination)}) == 0;
}

} // namespace

// What a case needs beyond loopback.
enum class Needs { Nothing, PrivateNetwork, Routes, NameServer, FewPorts };
enum class Through { Address, HostsFile, LateAnswer };
enum class Abandon { Close, OpenAgain, OpenWithoutHost };
Q_DECLARE_METATYPE(Needs)
Q_DECLARE_METATYPE(Through)
Q_DECLARE_METATYPE(Abandon)
Q_DECLARE_METATYPE(SocketError::Operation)

class TestOutgoingConnection : public QObject {
    Q_OBJECT
public:
    TestOutgoingConnection(bool isolated, bool privateResolver)
        : m_isolated(isolated)
        , m_privateResolver(privateResolver) {}

private:
    // Skips a case whose fixture this run cannot have; false when it was skipped.
    bool have(Needs needs) {
        switch (needs) {
        case Needs::Nothing:
            return true;
        case Needs::PrivateNetwork:
        case Needs::FewPorts:
            return m_isolated;
        case Needs::Routes:
            return m_routes;
        case Needs::NameServer:
            return m_privateResolver;
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase() {
        m_routes = m_isolated && addRoute("blackhole", blackholeRoute) &&
                   addRoute("unreachable", unreachableRoute) &&
                   addRoute("prohibit", prohibitedRoute);
    }

    void deliversBytesExactly() {
        Receiver receiver;
        Client client("127.0.0.1", receiver.port());
        QVERIFY(client.open());
        QByteArray everyByte;
        for (int i = 0; i < 256; ++i)
            everyByte += static_cast<char>(i);
        QCOMPARE(client.connection.send(everyByte), 256);
        QCOMPARE(client.connection.send(QByteArray()), 0);
        QCOMPARE(client.connection.send("tail"), 4);
        client.connection.close();
        QCOMPARE(client.connection.state(), State::Closed);
        QTRY_VERIFY_WITH_TIMEOUT(receiver.count() == 1 && receiver.at(0).ended, networkTimeoutMs);
        QCOMPARE(receiver.at(0).bytes, everyByte + "tail");
        QVERIFY(client.failures.isEmpty());
        // Closed with no attempt under way: nothing is taken.
        QCOMPARE(client.connection.send("late"), 0);
    }

    // Each opening tells every address the host resolved to, then that it connected; nothing
    // is taken before: what is to go once connected is the sender's to keep.
    void anOpeningTellsItsAddressesThenThatItConnected_data() {
        QTest::addColumn<QByteArray>("host");
        QTest::newRow("address") << QByteArray("127.0.0.1");
        QTest::newRow("name") << QByteArray("localhost");
    }
    void anOpeningTellsItsAddressesThenThatItConnected() {
        QFETCH(QByteArray, host);
        Receiver receiver;
        Client client(host, receiver.port());
        const QList<transfer::PeerAddress> loopbackOnly{transfer::PeerAddress(INADDR_LOOPBACK)};
        QList<QList<transfer::PeerAddress>> resolutions;
        QObject::connect(&client.connection, &OutgoingConnection::resolved,
                         [&](const QList<transfer::PeerAddress>& addresses) {
                             resolutions.append(addresses);
                             client.reports.append("resolved");
                             QCOMPARE(client.connection.addresses(), addresses);
                         });
        QObject::connect(&client.connection, &OutgoingConnection::connected,
                         [&] { client.reports.append("connected"); });
        QVERIFY(!client.connection.open());
        QCOMPARE(client.connection.state(), State::LookingUp);
        // Told from the event loop, a dotted address too.
        QVERIFY(client.reports.isEmpty());
        QCOMPARE(client.connection.send("early"), 0);
        QTRY_VERIFY_WITH_TIMEOUT(client.connection.isConnected(), networkTimeoutMs);
        QCOMPARE(client.reports, (QList<QByteArray>{"resolved", "connected"}));
        QCOMPARE(resolutions, QList<QList<transfer::PeerAddress>>{loopbackOnly});
        QCOMPARE(client.connection.send("abc"), 3);
        client.connection.close();
        QTRY_VERIFY_WITH_TIMEOUT(receiver.endedWith("abc"), networkTimeoutMs);
        // Known past the close, until the host changes.
        QCOMPARE(client.connection.addresses(), loopbackOnly);
        QVERIFY(client.connection.setHost("elsewhere"));
        QVERIFY(client.connection.addresses().isEmpty());
    }

    // An attempt given up before it connects tells nothing more, whatever becomes of its
    // socket; the next opening starts afresh.
    void anAbandonedAttemptTellsNothing_data() {
        QTest::addColumn<Abandon>("abandon");
        QTest::newRow("closed") << Abandon::Close;
        QTest::newRow("opened anew") << Abandon::OpenAgain;
        QTest::newRow("opened anew without a host") << Abandon::OpenWithoutHost;
    }
    void anAbandonedAttemptTellsNothing() {
        QFETCH(Abandon, abandon);
        Receiver receiver;
        Client client("127.0.0.1", receiver.port());
        int connections = 0;
        QObject::connect(&client.connection, &OutgoingConnection::connected,
                         [&] { ++connections; });
        QVERIFY(!client.connection.open());
        switch (abandon) {
        case Abandon::Close:
            client.connection.close();
            break;
        case Abandon::OpenAgain:
            QVERIFY(!client.connection.open());
            break;
        case Abandon::OpenWithoutHost:
            QVERIFY(client.connection.setHost(""));
            QVERIFY(!client.connection.open());
            QCOMPARE(client.failures, (QList<SocketError>{{Operation::NoHost, 0}}));
            break;
        }
        QVERIFY(client.connection.setHost("127.0.0.1"));
        QVERIFY(client.open());
        QCOMPARE(connections, 1);
        QCOMPARE(client.connection.send("new"), 3);
        client.connection.close();
        QTRY_VERIFY_WITH_TIMEOUT(receiver.count() == 1 && receiver.at(0).ended, networkTimeoutMs);
        QCOMPARE(receiver.at(0).bytes, QByteArray("new"));
        QCOMPARE(connections, 1);
    }

    // Far more than the system takes at once: the rest is written as the peer reads, also
    // after the close, which comes after the last byte.
    void largeTextArrivesWholeAndInOrder() {
        const QByteArray text = pattern(32 * mib);
        Receiver receiver;
        Client client("127.0.0.1", receiver.port());
        QVERIFY(client.open());
        QCOMPARE(client.connection.send(text), text.size());
        client.connection.close();
        QTRY_VERIFY_WITH_TIMEOUT(receiver.count() == 1 && receiver.at(0).ended, 60000);
        QCOMPARE(receiver.at(0).bytes.size(), text.size());
        QVERIFY(receiver.at(0).bytes == text);
    }

    // While the peer reads nothing, what waits is bounded: a text not yet begun gives way to a
    // newer one, and the text the peer already has a part of is finished.
    void waitingTextsPastTheBoundGiveWayToTheNewest() {
        const qsizetype size = 40 * mib;
        const QByteArray first(size, 'a');
        const QByteArray dropped(size, 'b');
        const QByteArray newest(size, 'c');
        Receiver receiver;
        receiver.pauseAccepting();
        Client client("127.0.0.1", receiver.port());
        QVERIFY(client.open());
        for (const QByteArray* text : {&first, &dropped, &newest})
            QCOMPARE(client.connection.send(*text), size);
        receiver.resumeAccepting();
        QTRY_VERIFY_WITH_TIMEOUT(receiver.count() == 1 && receiver.at(0).bytes.size() >= 2 * size,
                                 60000);
        client.connection.close();
        QTRY_VERIFY_WITH_TIMEOUT(receiver.at(0).ended, networkTimeoutMs);
        const QByteArray& bytes = receiver.at(0).bytes;
        QCOMPARE(bytes.size(), 2 * size);
        QVERIFY(bytes.first(size) == first);
        QVERIFY(bytes.last(size) == newest);
        QVERIFY(client.failures.isEmpty());
    }

    // What is still waiting at the close is written for about 2 s more, also when the
    // connection is destroyed right after it, as at the program's end: a peer that reads on
    // gets the whole text and then the end of the stream. A peer that does not take it in that
    // time gets a reset, never the end of the stream after a part of a text.
    void closeRightAfterALargeText_data() {
        QTest::addColumn<bool>("destroy");
        QTest::addColumn<bool>("peerReads");
        QTest::newRow("closed, the peer reads nothing") << false << false;
        QTest::newRow("destroyed, the peer reads nothing") << true << false;
        QTest::newRow("destroyed, the peer reads on") << true << true;
    }
    void closeRightAfterALargeText() {
        QFETCH(bool, destroy);
        QFETCH(bool, peerReads);
        const qsizetype size = 16 * mib;
        RawPeer peer;
        auto client = std::make_unique<Client>("127.0.0.1", peer.port());
        QVERIFY(client->open());
        QVERIFY(peer.accept());
        QCOMPARE(client->connection.send(pattern(size)), size);
        std::pair<qsizetype, int> outcome{};
        // The destruction blocks this thread while it writes: the peer reads on one of its own.
        std::thread reader;
        if (peerReads)
            reader = std::thread([&] { outcome = peer.readToEnd(); });
        const auto joinReader = qScopeGuard([&] {
            if (reader.joinable())
                reader.join();
        });
        client->connection.close();
        QCOMPARE(client->connection.state(), State::Closed);
        if (destroy)
            client.reset();
        if (peerReads) {
            reader.join();
            QCOMPARE(outcome, (std::pair<qsizetype, int>{size, 0}));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(peer.hasFailed(), networkTimeoutMs);
        outcome = peer.readToEnd();
        QVERIFY(outcome.first < size);
        QCOMPARE(outcome.second, ECONNRESET);
    }

    // A peer that ends its side of the stream while a text is being written to it ends the
    // connection: what it has of the text then ends in a reset, not as a whole text would.
    void peerEndingItsSideInTheMiddleOfATextGetsAReset() {
        const qsizetype size = 16 * mib;
        RawPeer peer;
        Client client("127.0.0.1", peer.port());
        QVERIFY(client.open());
        QVERIFY(peer.accept());
        QCOMPARE(client.connection.send(pattern(size)), size);
        peer.endWriting();
        QTRY_COMPARE_WITH_TIMEOUT(client.connection.state(), State::Closed, networkTimeoutMs);
        QVERIFY(client.failures.isEmpty());
        const auto [received, end] = peer.readToEnd();
        QVERIFY(received < size);
        QCOMPARE(end, ECONNRESET);
    }

    void failuresCloseAndAreSignalled_data() {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<Needs>("needs");
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("withinOpen");
        QTest::newRow("refused") << QByteArray("127.0.0.1") << Needs::Nothing << Operation::Connect
                                 << ECONNREFUSED << false;
        QTest::newRow("no route at all") << QByteArray("192.0.2.1") << Needs::PrivateNetwork
                                         << Operation::Connect << ENETUNREACH << false;
        QTest::newRow("unreachable route") << QByteArray("203.0.113.1") << Needs::Routes
                                           << Operation::Connect << EHOSTUNREACH << false;
        QTest::newRow("unknown name") << QByteArray("nowhere.lemora.test") << Needs::NameServer
                                      << Operation::Lookup << EAI_NONAME << false;
        QTest::newRow("name with a NUL byte")
            << QByteArray("localhost\0.lemora.test", 22) << Needs::Nothing << Operation::Lookup
            << EAI_NONAME << false;
        QTest::newRow("empty host")
            << QByteArray() << Needs::Nothing << Operation::NoHost << 0 << true;
    }
    void failuresCloseAndAreSignalled() {
        QFETCH(QByteArray, host);
        QFETCH(Needs, needs);
        QFETCH(Operation, operation);
        QFETCH(int, code);
        QFETCH(bool, withinOpen);
        if (!have(needs))
            QSKIP("no network of our own to provoke this in");
        NameServer names;
        Client client(host, refusedPort());
        QVERIFY(!client.connection.open());
        QCOMPARE(client.failures.size(), withinOpen ? 1 : 0);
        QTRY_COMPARE_WITH_TIMEOUT(client.failures.size(), 1, networkTimeoutMs);
        QCOMPARE(client.failures.first(), (SocketError{operation, code}));
        // Nothing was kept, so nothing was dropped.
        QCOMPARE(client.reports, QList<QByteArray>{"failed"});
        QCOMPARE(client.statesSeen, QList{State::Closed});
        QCOMPARE(client.takenWhileReporting, QList<qsizetype>{0});
        QCOMPARE(client.connection.state(), State::Closed);
        QVERIFY(client.rejections.isEmpty());
    }

    // A request the system turns down at once for a reason of its own, not the destination's
    // answer, is an error to show, with the system's number and text.
    void immediateRejectionsAreShown_data() {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<Needs>("needs");
        QTest::addColumn<int>("code");
        QTest::newRow("blackhole route") << QByteArray("198.51.100.1") << Needs::Routes << EINVAL;
        QTest::newRow("prohibited route") << QByteArray("198.18.0.1") << Needs::Routes << EACCES;
        QTest::newRow("no local port left")
            << QByteArray("127.0.0.1") << Needs::FewPorts << EADDRNOTAVAIL;
    }
    void immediateRejectionsAreShown() {
        QFETCH(QByteArray, host);
        QFETCH(Needs, needs);
        QFETCH(int, code);
        if (!have(needs))
            QSKIP("no network of our own to provoke this in");
        Receiver receiver;
        QFile portRange(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
        QByteArray savedRange;
        const auto restoreRange = qScopeGuard([&] {
            if (!savedRange.isEmpty() && portRange.open(QIODevice::WriteOnly))
                portRange.write(savedRange);
            portRange.close();
        });
        int holder = -1;
        const auto closeHolder = qScopeGuard([&] {
            if (holder >= 0)
                ::close(holder);
        });
        if (needs == Needs::FewPorts) {
            // One local port in all, and a connection to the same destination holds it.
            QVERIFY(portRange.open(QIODevice::ReadOnly));
            savedRange = portRange.readAll();
            portRange.close();
            const QByteArray only = receiver.port() == 40000 ? "40002" : "40000";
            QVERIFY(portRange.open(QIODevice::WriteOnly));
            QVERIFY(portRange.write(only + " " + only) > 0);
            portRange.close();
            holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in destination{};
            destination.sin_family = AF_INET;
            destination.sin_port = htons(receiver.port());
            destination.sin_addr = loopback();
            QCOMPARE(::connect(holder, reinterpret_cast<const sockaddr*>(&destination),
                               sizeof destination),
                     0);
        }

        Client client(host, receiver.port());
        QVERIFY(!client.connection.open());
        // The request goes out from the event loop, never from within open().
        QVERIFY(client.rejections.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(client.rejections.size(), 1, networkTimeoutMs);
        const SocketError error = client.rejections.first();
        QCOMPARE(error, (SocketError{Operation::Connect, code}));
        QVERIFY2(error.message().startsWith("Windows ソケットエラー： " + systemText(code) + " (" +
                                            QByteArray::number(code) + ") [API 'connect']"),
                 error.message().constData());
        QCOMPARE(client.statesSeen, QList{State::Closed});
        QVERIFY(client.failures.isEmpty());
        QCOMPARE(receiver.count(), needs == Needs::FewPorts ? 1 : 0);
    }

    void noSocketIsReportedByOpen() {
        OutgoingConnection connection;
        connection.setHost("127.0.0.1");
        DescriptorsExhausted exhausted;
        QVERIFY(exhausted.isActive());
        const auto error = connection.open();
        exhausted.release();
        QVERIFY(error.has_value());
        QCOMPARE(*error, (SocketError{Operation::Create, EMFILE}));
        QCOMPARE(error->message(), QByteArray("ソケットが作成できません"));
        QCOMPARE(connection.state(), State::Closed);
    }

    // An opening while an attempt is pending abandons it: only the second can connect.
    void secondOpeningAbandonsFirst_data() {
        QTest::addColumn<Through>("through");
        QTest::newRow("address") << Through::Address;
        QTest::newRow("name in the hosts file") << Through::HostsFile;
        QTest::newRow("name, its lookup under way serves both") << Through::LateAnswer;
    }
    void secondOpeningAbandonsFirst() {
        QFETCH(Through, through);
        if (through == Through::LateAnswer && !have(Needs::NameServer))
            QSKIP("no name server of our own");
        const QByteArray host = through == Through::Address     ? "127.0.0.1"
                                : through == Through::HostsFile ? "localhost"
                                                                : "late.lemora.test";
        NameServer names;
        names.hold("late.lemora.test");
        Receiver first;
        Receiver second;
        Client client(host, first.port());
        QVERIFY(!client.connection.open());
        QCOMPARE(client.connection.state(), State::LookingUp);
        if (through == Through::LateAnswer)
            QTRY_COMPARE_WITH_TIMEOUT(names.waiting().size(), 1, networkTimeoutMs);
        client.connection.setPort(second.port());
        QVERIFY(!client.connection.open());
        if (through == Through::LateAnswer) {
            // The name server is asked once; its answer goes to the second attempt alone.
            QCOMPARE(names.waiting().size(), 1);
            names.answer(names.waiting()[0], loopback());
        }
        QTRY_VERIFY_WITH_TIMEOUT(client.connection.isConnected(), networkTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(second.count(), 1, networkTimeoutMs);
        // A connection of the abandoned attempt would reach `first` before this one.
        QTcpSocket sentinel;
        sentinel.connectToHost(QHostAddress::LocalHost, first.port());
        QTRY_VERIFY_WITH_TIMEOUT(first.count() > 0, networkTimeoutMs);
        QCOMPARE(first.count(), 1);
        QCOMPARE(first.at(0).socket->peerPort(), sentinel.localPort());
        QVERIFY(client.failures.isEmpty());
    }

    void failedSlotMayOpenAnew() {
        Receiver receiver;
        OutgoingConnection connection;
        connection.setHost("127.0.0.1");
        connection.setPort(refusedPort());
        int failures = 0;
        connect(&connection, &OutgoingConnection::failed, this, [&] {
            ++failures;
            connection.setPort(receiver.port());
            QVERIFY(!connection.open());
        });
        QVERIFY(!connection.open());
        QTRY_VERIFY_WITH_TIMEOUT(connection.isConnected(), networkTimeoutMs);
        QCOMPARE(connection.send("from the slot"), 13);
        connection.close();
        QTRY_VERIFY_WITH_TIMEOUT(receiver.endedWith("from the slot"), networkTimeoutMs);
        QCOMPARE(failures, 1);
    }

    // The peer's orderly close simply ends the connection; a reset is a failure. Either way
    // the next opening connects anew.
    void peerEndsConnection_data() {
        QTest::addColumn<bool>("reset");
        QTest::newRow("orderly close") << false;
        QTest::newRow("reset") << true;
    }
    void peerEndsConnection() {
        QFETCH(bool, reset);
        Receiver receiver;
        Client client("127.0.0.1", receiver.port());
        QVERIFY(client.open());
        QTRY_COMPARE_WITH_TIMEOUT(receiver.count(), 1, networkTimeoutMs);
        QTcpSocket* peer = receiver.at(0).socket;
        if (reset) {
            const linger abort{1, 0};
            QVERIFY(::setsockopt(static_cast<int>(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                                 &abort, sizeof abort) == 0);
        }
        peer->disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(client.connection.state(), State::Closed, networkTimeoutMs);
        if (reset)
            QCOMPARE(client.failures, QList{(SocketError{Operation::Disconnect, ECONNRESET})});
        else
            QVERIFY(client.failures.isEmpty());
        QCOMPARE(client.connection.send("after"), 0);
        QVERIFY(client.open());
        QTRY_COMPARE_WITH_TIMEOUT(receiver.count(), 2, networkTimeoutMs);
    }

    // A lookup can hang for as long as the name server does; nothing waits for it, and its
    // late result goes nowhere.
    void hangingLookupIsNeverWaitedFor() {
        if (!have(Needs::NameServer))
            QSKIP("no name server of our own");
        NameServer names;
        QVERIFY(names.isUp());
        names.hold("slow.lemora.test");
        Receiver receiver;
        {
            OutgoingConnection connection;
            connection.setHost("slow.lemora.test");
            connection.setPort(receiver.port());
            QVERIFY(!connection.open());
            QTRY_COMPARE_WITH_TIMEOUT(names.waiting().size(), 1, networkTimeoutMs);
            QCOMPARE(connection.state(), State::LookingUp);
        }
        // Had the destruction waited for the lookup, the resolver would have given up waiting
        // for an answer and asked again.
        QVERIFY(!names.askedAgain());
        names.answer(names.waiting().first(), loopback());

        // The same lookup for a connection that is still there connects.
        Client client("slow.lemora.test", receiver.port());
        QVERIFY(!client.connection.open());
        QTRY_COMPARE_WITH_TIMEOUT(names.waiting().size(), 1, networkTimeoutMs);
        names.answer(names.waiting().first(), loopback());
        QTRY_VERIFY_WITH_TIMEOUT(client.connection.isConnected(), networkTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(receiver.count(), 1, networkTimeoutMs);
        QVERIFY(client.failures.isEmpty());
    }

    // However often the connection is opened while a name server does not answer, one lookup
    // runs at a time: no thread is added for each opening. An opening for another host waits
    // for the lookup under way, then has its own.
    void opensWhileALookupHangsAddNoThreads() {
        if (!have(Needs::NameServer))
            QSKIP("no name server of our own");
        NameServer names;
        QVERIFY(names.isUp());
        names.hold("silent.lemora.test");
        names.resolve("other.lemora.test", loopback());
        Receiver receiver;
        Client client("silent.lemora.test", receiver.port());
        const auto threads = [] { return QDir(QStringLiteral("/proc/self/task")).count() - 2; };
        const auto before = threads();
        for (int i = 0; i < 200; ++i)
            QVERIFY(!client.connection.open());
        QTRY_COMPARE_WITH_TIMEOUT(names.waiting().size(), 1, networkTimeoutMs);
        QVERIFY2(threads() <= before + 1, qPrintable(QString::number(threads() - before)));

        QVERIFY(client.connection.setHost("other.lemora.test"));
        QVERIFY(!client.connection.open());
        QVERIFY(threads() <= before + 1);
        QCOMPARE(client.connection.state(), State::LookingUp);
        names.answer(names.waiting().first(), std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(client.connection.isConnected(), networkTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(receiver.count(), 1, networkTimeoutMs);
        QVERIFY(client.failures.isEmpty());
    }

    void hostWhileConnected_data() {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<bool>("refused");
        QTest::newRow("same text") << QByteArray("localhost") << false;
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
        QCOMPARE(client.connection.setHost(host), !refused);
        QCOMPARE(client.connection.host(), QByteArray("localhost"));
        QVERIFY(client.connection.isConnected());
    }

    void hostWhileClosed() {
        OutgoingConnection connection;
        QVERIFY(connection.setHost("localhost"));
        QVERIFY(connection.setHost("LOCALHOST"));
        QCOMPARE(connection.host(), QByteArray("localhost"));
        QVERIFY(connection.setHost(" other host "));
        QCOMPARE(connection.host(), QByteArray(" other host "));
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
        QTest::newRow("first and last letters")
            << QByteArray("A-Z.a-z") << QByteArray("a-z.A-Z") << true;
        QTest::newRow("brackets are not letters") << QByteArray("[") << QByteArray("{") << false;
        QTest::newRow("at and grave are not letters")
            << QByteArray("@") << QByteArray("`") << false;
        QTest::newRow("bytes past ASCII have no case")
            << QByteArray("\xC3\x80") << QByteArray("\xE3\x80") << false;
    }
    void sameHost() {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(bool, same);
        QCOMPARE(OutgoingConnection::sameHost(a, b), same);
        QCOMPARE(OutgoingConnection::sameHost(b, a), same);
    }

private:
    bool m_isolated;
    bool m_privateResolver;
    bool m_routes = false;
};

int main(int argc, char** argv) {
    return RunInPrivateNetwork<TestOutgoingConnection>(argc, argv, resolvConf);
}

#include "tst_outgoingconnection.moc"

#include "core/PeerPolicy.h"
#include "core/RouteMemory.h"
#include "core/Sender.h"

#include "transfer/OutgoingConnection.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

using core::Sender;
using transfer::OutgoingConnection;
using State = OutgoingConnection::State;

namespace {

constexpr int waitMs = 10000;

enum class Abandon { Close, OpenAgain, OpenWithoutHost, Failure, Destroy };

// A raw peer of the test's own that notes when the system took in each text, by the kernel's
// receive time. It reads on a thread of its own, each text as soon as it comes: the system
// merges bytes still unread into one piece with one time.
class TimedPeer {
public:
    using Arrival = std::pair<QByteArray, std::chrono::nanoseconds>;

    TimedPeer() {
        m_listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        // Taken over by the accepted socket, so that bytes that come before the accept have
        // their time too.
        QVERIFY(::setsockopt(m_listening, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0);
        // A test that fails early never leaves the thread waiting.
        const timeval bound{10, 0};
        QVERIFY(::setsockopt(m_listening, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound) == 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listening, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(m_listening, 1) == 0 &&
            ::getsockname(m_listening, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~TimedPeer() {
        if (m_reader.joinable())
            m_reader.join();
        ::close(m_listening);
    }
    TimedPeer(const TimedPeer&) = delete;
    TimedPeer& operator=(const TimedPeer&) = delete;

    quint16 port() const { return m_port; }

    // Takes one connection and reads the texts expected, each read never past the end of its
    // text, then the rest of the stream up to the sender's close.
    void start(const QList<QByteArray>& expected) {
        m_reader = std::thread([this, expected] {
            const int connection = ::accept4(m_listening, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                m_done = true;
                return;
            }
            const timeval bound{10, 0};
            if (::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound) != 0) {
                ::close(connection);
                m_done = true;
                return;
            }
            for (const QByteArray& text : expected)
                if (!readText(connection, text.size()))
                    break;
            char buffer[4096];
            for (ssize_t got; (got = ::recv(connection, buffer, sizeof buffer, 0)) > 0;)
                m_rest.append(buffer, got);
            ::close(connection);
            m_done = true;
        });
    }
    bool isDone() const { return m_done; }
    qsizetype arrivedCount() const { return m_arrivedCount; }
    // Once done: each text as it came, with the time its last bytes came in, and what came
    // after them.
    const QList<Arrival>& arrivals() const { return m_arrivals; }
    const QByteArray& rest() const { return m_rest; }

private:
    bool readText(int connection, qsizetype size) {
        QByteArray text;
        std::chrono::nanoseconds lastTime{0};
        while (text.size() < size) {
            QByteArray buffer(size - text.size(), '\0');
            iovec part{buffer.data(), static_cast<size_t>(buffer.size())};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
            msghdr message{};
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t got = ::recvmsg(connection, &message, 0);
            if (got <= 0)
                return false;
            text += buffer.left(got);
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec at{};
                    std::memcpy(&at, CMSG_DATA(c), sizeof at);
                    lastTime =
                        std::chrono::seconds(at.tv_sec) + std::chrono::nanoseconds(at.tv_nsec);
                }
        }
        m_arrivals.append({text, lastTime});
        ++m_arrivedCount;
        return true;
    }

    int m_listening = -1;
    quint16 m_port = 0;
    std::thread m_reader;
    std::atomic<bool> m_done = false;
    std::atomic<qsizetype> m_arrivedCount = 0;
    QList<Arrival> m_arrivals;
    QByteArray m_rest;
};

} // namespace

Q_DECLARE_METATYPE(Abandon)

// The core's send path over a real outgoing connection to a listener of the test's own on
// 127.0.0.1: the text kept while the connection is on its way, and each text made for the
// destination as it is written.
class TestSender : public QObject {
    Q_OBJECT
private:
    std::optional<QTemporaryDir> folder;
    std::unique_ptr<settings::PeerSettings> stored;
    std::unique_ptr<core::PeerPolicy> peers;
    core::RouteMemory routes;
    std::unique_ptr<OutgoingConnection> connection;
    std::unique_ptr<Sender> sender;
    QTcpServer server;
    // What each connection the listener took brought, and whether it has ended.
    QList<std::pair<QByteArray, bool>> arrived;
    QList<QByteArray> reports;
    QList<QTcpSocket*> peerSockets;

    quint16 refusedPort() {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        return closed.serverPort();
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(server.listen(QHostAddress::LocalHost));
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                const qsizetype at = arrived.size();
                arrived.append({QByteArray(), false});
                socket->setParent(this);
                peerSockets.append(socket);
                connect(socket, &QIODevice::readyRead, this,
                        [this, socket, at] { arrived[at].first += socket->readAll(); });
                connect(socket, &QAbstractSocket::disconnected, this,
                        [this, at] { arrived[at].second = true; });
            }
        });
    }

    void init() {
        folder.emplace();
        stored = std::make_unique<settings::PeerSettings>(
            folder->filePath(QStringLiteral("lemora-peers.conf")));
        peers = std::make_unique<core::PeerPolicy>(*stored);
        connection = std::make_unique<OutgoingConnection>();
        connection->setHost("127.0.0.1");
        connection->setPort(server.serverPort());
        sender = std::make_unique<Sender>(*connection, *peers, routes);
        connect(sender.get(), &Sender::keptTextDropped, this,
                [this] { reports.append("kept text dropped"); });
        connect(connection.get(), &OutgoingConnection::failed, this,
                [this] { reports.append("failed"); });
        arrived.clear();
        reports.clear();
        peerSockets.clear();
    }

    void cleanup() {
        sender.reset();
        connection.reset();
        peers.reset();
        stored.reset();
    }

    void aTextHandedOverOnTheWayGoesOnceConnected_data() {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QList<QByteArray>>("texts");
        QTest::addColumn<QByteArray>("arrives");
        QTest::newRow("address") << QByteArray("127.0.0.1") << QList<QByteArray>{"abc"}
                                 << QByteArray("abc");
        QTest::newRow("name") << QByteArray("localhost") << QList<QByteArray>{"abc"}
                              << QByteArray("abc");
        QTest::newRow("a newer text replaces the kept one")
            << QByteArray("127.0.0.1") << QList<QByteArray>{"first", "second"}
            << QByteArray("second");
        QTest::newRow("a newer empty text too")
            << QByteArray("127.0.0.1") << QList<QByteArray>{"first", ""} << QByteArray();
    }
    void aTextHandedOverOnTheWayGoesOnceConnected() {
        QFETCH(QByteArray, host);
        QFETCH(QList<QByteArray>, texts);
        QFETCH(QByteArray, arrives);
        QVERIFY(connection->setHost(host));
        sender->open();
        QCOMPARE(connection->state(), State::LookingUp);
        for (const QByteArray& text : texts)
            QCOMPARE(sender->send(text), !text.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(connection->isConnected(), waitMs);
        sender->close();
        QTRY_VERIFY_WITH_TIMEOUT(arrived.size() == 1 && arrived[0].second, waitMs);
        QCOMPARE(arrived[0].first, arrives);
        QVERIFY(reports.isEmpty());
    }

    // Made for the destination when written: a text kept while the host is looked up goes in
    // the code page learned of the address it resolved to, with its line ends.
    void eachTextGoesInTheDestinationsCodePage_data() {
        QTest::addColumn<bool>("keptWhileOpening");
        QTest::newRow("kept while opening") << true;
        QTest::newRow("once connected") << false;
    }
    void eachTextGoesInTheDestinationsCodePage() {
        QFETCH(bool, keptWhileOpening);
        stored->learn(QStringLiteral("127.0.0.1"), charset::CodePage::Cp932);
        QVERIFY(connection->setHost("localhost"));
        const QByteArray text = QStringLiteral("日本語\n").toUtf8();
        sender->open();
        if (keptWhileOpening)
            QVERIFY(sender->send(text));
        QTRY_VERIFY_WITH_TIMEOUT(connection->isConnected(), waitMs);
        if (!keptWhileOpening)
            QVERIFY(sender->send(text));
        sender->close();
        QTRY_VERIFY_WITH_TIMEOUT(arrived.size() == 1 && arrived[0].second, waitMs);
        QCOMPARE(arrived[0].first, QByteArray("\x93\xfa\x96\x7b\x8c\xea\r\n"));
    }

    // A raw peer finds where a text ends by the quiet after it: texts handed over close
    // together reach it far enough apart to stay two, and of those that wait, the newest goes.
    void textsToARawPeerGoApart_data() {
        QTest::addColumn<int>("apartMs");
        QTest::addColumn<QList<QByteArray>>("texts");
        QTest::addColumn<QList<QByteArray>>("arrive");
        QTest::newRow("two sends 50 ms apart")
            << 50 << QList<QByteArray>{"first", "second"} << QList<QByteArray>{"first", "second"};
        QTest::newRow("two at once")
            << 0 << QList<QByteArray>{"first", "second"} << QList<QByteArray>{"first", "second"};
        QTest::newRow("the newest of those that wait wins")
            << 20 << QList<QByteArray>{"first", "second", "third", "fourth"}
            << QList<QByteArray>{"first", "fourth"};
    }
    void textsToARawPeerGoApart() {
        QFETCH(int, apartMs);
        QFETCH(QList<QByteArray>, texts);
        QFETCH(QList<QByteArray>, arrive);
        TimedPeer peer;
        QVERIFY(peer.port() != 0);
        peer.start(arrive);
        connection->setPort(peer.port());
        sender->open();
        QTRY_VERIFY_WITH_TIMEOUT(connection->isConnected(), waitMs);
        QElapsedTimer handedOver;
        handedOver.start();
        for (qsizetype i = 0; i < texts.size(); ++i) {
            // The user's key presses, this far apart.
            QTRY_VERIFY_WITH_TIMEOUT(handedOver.elapsed() >= i * apartMs, waitMs);
            QVERIFY(sender->send(texts[i]));
        }
        // Closed once the last text has come, as close() drops one still waiting.
        QTRY_VERIFY_WITH_TIMEOUT(peer.arrivedCount() == arrive.size(), waitMs);
        sender->close();
        QTRY_VERIFY_WITH_TIMEOUT(peer.isDone(), waitMs);
        QCOMPARE(peer.arrivals().size(), arrive.size());
        for (qsizetype i = 0; i < arrive.size(); ++i)
            QCOMPARE(peer.arrivals()[i].first, arrive[i]);
        QCOMPARE(peer.rest(), QByteArray());
        for (qsizetype i = 1; i < arrive.size(); ++i) {
            const auto gap = peer.arrivals()[i].second - peer.arrivals()[i - 1].second;
            QVERIFY2(gap >= std::chrono::milliseconds(140),
                     qPrintable(QStringLiteral("%1 ms apart")
                                    .arg(std::chrono::duration<double, std::milli>(gap).count())));
        }
        QVERIFY(reports.isEmpty());
    }

    // A text waiting for the one before to be far enough behind goes with a connection that
    // the peer ends meanwhile, and the drop is told.
    void aWaitingTextGoesWithTheConnection() {
        sender->open();
        QTRY_VERIFY_WITH_TIMEOUT(connection->isConnected(), waitMs);
        QVERIFY(sender->send("first"));
        QTRY_VERIFY_WITH_TIMEOUT(arrived.size() == 1 && arrived[0].first == "first", waitMs);
        QVERIFY(sender->send("waits"));
        peerSockets[0]->close();
        QTRY_VERIFY_WITH_TIMEOUT(!reports.isEmpty(), waitMs);
        QCOMPARE(connection->state(), State::Closed);
        // Unless the test lost the processor long enough for the text's time to come before
        // the close was seen: it was then written, and the peer's reset ended the connection.
        if (!reports.contains("failed"))
            QCOMPARE(reports, QList<QByteArray>{"kept text dropped"});
    }

    void aClosedConnectionTakesNothing() {
        QVERIFY(!sender->send("nowhere"));
        QCOMPARE(connection->state(), State::Closed);
        QVERIFY(reports.isEmpty());
    }

    // A kept text that never left is dropped with its attempt, and the drop is told before
    // the call that made it returns; not when everything is destroyed, as nobody may be left
    // to hear of it.
    void aKeptTextGoesWithItsAttempt_data() {
        QTest::addColumn<Abandon>("abandon");
        QTest::addColumn<QByteArray>("kept");
        QTest::addColumn<QList<QByteArray>>("heard");
        const QList<QByteArray> dropped{"kept text dropped"};
        QTest::newRow("closed") << Abandon::Close << QByteArray("lost") << dropped;
        QTest::newRow("closed, nothing kept")
            << Abandon::Close << QByteArray() << QList<QByteArray>{};
        QTest::newRow("opened anew") << Abandon::OpenAgain << QByteArray("lost") << dropped;
        QTest::newRow("opened anew, nothing kept")
            << Abandon::OpenAgain << QByteArray() << QList<QByteArray>{};
        QTest::newRow("opened anew without a host")
            << Abandon::OpenWithoutHost << QByteArray("lost")
            << QList<QByteArray>{"failed", "kept text dropped"};
        QTest::newRow("the attempt failed") << Abandon::Failure << QByteArray("lost")
                                            << QList<QByteArray>{"kept text dropped", "failed"};
        QTest::newRow("destroyed") << Abandon::Destroy << QByteArray("lost") << QList<QByteArray>{};
    }
    void aKeptTextGoesWithItsAttempt() {
        QFETCH(Abandon, abandon);
        QFETCH(QByteArray, kept);
        QFETCH(QList<QByteArray>, heard);
        if (abandon == Abandon::Failure)
            connection->setPort(refusedPort());
        sender->open();
        QCOMPARE(connection->state(), State::LookingUp);
        if (!kept.isEmpty())
            QVERIFY(sender->send(kept));
        switch (abandon) {
        case Abandon::Close:
            sender->close();
            break;
        case Abandon::OpenAgain:
            sender->open();
            break;
        case Abandon::OpenWithoutHost:
            QVERIFY(connection->setHost(""));
            sender->open();
            break;
        case Abandon::Failure:
            QTRY_VERIFY_WITH_TIMEOUT(reports.contains("failed"), waitMs);
            break;
        case Abandon::Destroy:
            sender.reset();
            connection.reset();
            break;
        }
        QCOMPARE(reports, heard);
        if (abandon == Abandon::OpenAgain) {
            // The new attempt connects and brings nothing of the old one's.
            QTRY_VERIFY_WITH_TIMEOUT(connection->isConnected(), waitMs);
            sender->close();
            QTRY_VERIFY_WITH_TIMEOUT(arrived.size() == 1 && arrived[0].second, waitMs);
            QCOMPARE(arrived[0].first, QByteArray());
            QCOMPARE(reports, heard);
        }
    }
};

QTEST_GUILESS_MAIN(TestSender)
#include "tst_sender.moc"

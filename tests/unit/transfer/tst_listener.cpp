#include "DescriptorsExhausted.h"
#include "Printing.h"
#include "PrivateNetwork.h"
#include "SlowLink.h"
#include "TestBytes.h"
#include "transfer/ByteGatherer.h"
#include "transfer/Listener.h"

#include <QEventLoop>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

using transfer::ByteGatherer;
using transfer::Listener;
using transfer::SocketError;
using Operation = SocketError::Operation;

namespace {

constexpr int networkTimeoutMs = 20000;
constexpr qsizetype mib = 1024 * 1024;

// A peer as any program would be one: a blocking socket connected to 127.0.0.1, or to the
// host given from the socket given.
class RawClient {
public:
    explicit RawClient(quint16 port)
        : RawClient(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), {htonl(INADDR_LOOPBACK)},
                    port) {}
    // A peer from another loopback address, such as 127.0.0.2; null when it cannot be bound.
    static std::unique_ptr<RawClient> from(quint32 source, quint16 port) {
        const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(source);
        if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(descriptor);
            return nullptr;
        }
        return std::make_unique<RawClient>(descriptor, in_addr{htonl(INADDR_LOOPBACK)}, port);
    }
    RawClient(int descriptor, in_addr host, quint16 port)
        : m_descriptor(descriptor)
        , m_host(host) {
        if (port != 0)
            connectTo(port);
    }
    ~RawClient() {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    bool connectTo(quint16 port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr = m_host;
        return ::connect(m_descriptor, reinterpret_cast<const sockaddr*>(&address),
                         sizeof address) == 0;
    }
    bool send(const QByteArray& bytes) {
        return ::send(m_descriptor, bytes.constData(), bytes.size(), MSG_NOSIGNAL) == bytes.size();
    }
    void close() { ::close(std::exchange(m_descriptor, -1)); }
    // Closing with a zero linger time resets the connection.
    void reset() {
        const linger abort{1, 0};
        QVERIFY(::setsockopt(m_descriptor, SOL_SOCKET, SO_LINGER, &abort, sizeof abort) == 0);
        close();
    }
    void shutdown() { ::shutdown(m_descriptor, SHUT_RDWR); }
    // Lets the system hold this many bytes unsent, beyond the usual bound; false without the
    // privilege to.
    bool holdUnsent(qsizetype bytes) {
        const int size = static_cast<int>(std::min<qsizetype>(bytes, INT_MAX / 2));
        return ::setsockopt(m_descriptor, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) == 0;
    }
    // How the listener ended the connection, once it has: 0 for the end of the stream, else
    // the error number (a reset gives ECONNRESET); -1 if it wrote a byte, which it never may.
    std::optional<int> end() {
        if (m_end)
            return m_end;
        pollfd waiting{m_descriptor, POLLIN, 0};
        if (::poll(&waiting, 1, 0) != 1)
            return std::nullopt;
        char byte;
        const ssize_t got = ::recv(m_descriptor, &byte, 1, MSG_DONTWAIT);
        if (got < 0 && errno == EAGAIN)
            return std::nullopt;
        m_end = got == 0 ? 0 : got < 0 ? errno : -1;
        return m_end;
    }

private:
    int m_descriptor;
    in_addr m_host;
    std::optional<int> m_end;
};

struct Event {
    QByteArray text;
    std::optional<SocketError> failure;
    // Where a text came from.
    transfer::PeerAddress from;
    // How many peers the listener held while the signal was handled.
    int peers;
    // The text extends the one before (textExtended()).
    bool extends = false;
};

// A listener on a port of the system's choosing that records every signal.
struct Recorder {
    Recorder() {
        listener.setPort(0);
        QObject::connect(&listener, &Listener::textReceived,
                         [this](const QByteArray& text, transfer::PeerAddress from) {
                             events.append({text, std::nullopt, from, listener.peerCount()});
                         });
        QObject::connect(&listener, &Listener::textExtended,
                         [this](const QByteArray& text, transfer::PeerAddress from) {
                             events.append({text, std::nullopt, from, listener.peerCount(), true});
                         });
        QObject::connect(&listener, &Listener::peerFailed, [this](const SocketError& error) {
            events.append({{}, error, {}, listener.peerCount()});
        });
        QObject::connect(&listener, &Listener::acceptFailed,
                         [this](const SocketError& error) { acceptFailures.append(error); });
        listenError = listener.listen();
    }
    quint16 port() const { return listener.localPort(); }
    qsizetype bytesReceived() const {
        qsizetype total = 0;
        for (const Event& event : events)
            total += event.text.size();
        return total;
    }
    // The texts as the program ends up with them: an extended text replaces the one before.
    QList<QByteArray> texts() const {
        QList<QByteArray> all;
        for (const Event& event : events) {
            if (event.failure)
                continue;
            if (event.extends && !all.isEmpty())
                all.last() = event.text;
            else
                all << event.text;
        }
        return all;
    }
    // Serves the event loop as the program does, until `count` signals have come; QTRY_*
    // serves it only every 10 ms, which would hide how soon a text ends.
    bool serveUntilEvents(qsizetype count) {
        QEventLoop loop;
        const auto quitWhenDone = [&] {
            if (events.size() >= count)
                loop.quit();
        };
        QObject::connect(&listener, &Listener::textReceived, &loop, quitWhenDone);
        QObject::connect(&listener, &Listener::textExtended, &loop, quitWhenDone);
        QObject::connect(&listener, &Listener::peerFailed, &loop, quitWhenDone);
        QTimer::singleShot(networkTimeoutMs, &loop, &QEventLoop::quit);
        if (events.size() < count)
            loop.exec();
        return events.size() >= count;
    }
    // Connects peers one at a time, so that each is known to be accepted.
    std::vector<std::unique_ptr<RawClient>> connectPeers(int count) {
        std::vector<std::unique_ptr<RawClient>> peers;
        for (int i = 0; i < count; ++i) {
            peers.push_back(std::make_unique<RawClient>(port()));
            const int expected = listener.peerCount() + 1;
            if (!QTest::qWaitFor([&] { return listener.peerCount() == expected; },
                                 networkTimeoutMs))
                return {};
        }
        return peers;
    }

    Listener listener;
    std::optional<SocketError> listenError;
    QList<Event> events;
    QList<SocketError> acceptFailures;
};

} // namespace

Q_DECLARE_METATYPE(SocketError::Operation)

class TestListener : public QObject {
    Q_OBJECT
public:
    explicit TestListener(bool isolated)
        : m_isolated(isolated) {}

private Q_SLOTS:
    void severalPeersEachDelivered() {
        Recorder recorder;
        QVERIFY(!recorder.listenError);
        auto peers = recorder.connectPeers(3);
        QCOMPARE(peers.size(), 3u);
        for (int i = 0; i < 3; ++i)
            QVERIFY(peers[i]->send("text " + QByteArray::number(i)));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.events.size(), 3, networkTimeoutMs);
        QList<QByteArray> texts = recorder.texts();
        std::sort(texts.begin(), texts.end());
        QCOMPARE(texts, (QList<QByteArray>{"text 0", "text 1", "text 2"}));
    }

    // Each text comes with the address of its peer; a peer the filter refuses is closed at
    // once and nothing it sent is read, while the others go on.
    void acceptFilterDecidesByAddress() {
        const auto loopback = [](quint8 last) { return (127u << 24) | last; };
        // A peer whose connection comes from the given loopback address.
        const auto peerFrom = [](quint32 address) {
            const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = htonl(address);
            if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&local), sizeof local) < 0)
                qWarning("bind: %s", strerror(errno));
            return std::make_unique<RawClient>(descriptor, in_addr{htonl(INADDR_LOOPBACK)},
                                               quint16(0));
        };
        Recorder recorder;
        QList<transfer::PeerAddress> asked;
        recorder.listener.setAcceptFilter([&](transfer::PeerAddress from) {
            asked.append(from);
            return from != transfer::PeerAddress(loopback(2));
        });
        auto refused = peerFrom(loopback(2));
        auto taken = peerFrom(loopback(3));
        QVERIFY(refused->connectTo(recorder.port()));
        QVERIFY(refused->send("unwanted"));
        QTRY_VERIFY_WITH_TIMEOUT(refused->end(), networkTimeoutMs);
        QVERIFY(taken->connectTo(recorder.port()));
        QVERIFY(taken->send("wanted"));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.events.size(), 1, networkTimeoutMs);
        QCOMPARE(recorder.events[0].text, QByteArray("wanted"));
        QCOMPARE(recorder.events[0].from.toString(), QStringLiteral("127.0.0.3"));
        QCOMPARE(asked.size(), 2);
        QCOMPARE(recorder.listener.peerCount(), 1);
        // Without a filter every peer is taken again.
        recorder.listener.setAcceptFilter({});
        auto again = peerFrom(loopback(2));
        QVERIFY(again->connectTo(recorder.port()));
        QVERIFY(again->send("now welcome"));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.events.size(), 2, networkTimeoutMs);
        QCOMPARE(recorder.events[1].from.toString(), QStringLiteral("127.0.0.2"));

        // A filter set later closes the peers it refuses that are connected already.
        QVERIFY(again->send("cut off"));
        recorder.listener.setAcceptFilter(
            [&](transfer::PeerAddress from) { return from != transfer::PeerAddress(loopback(2)); });
        recorder.listener.releaseRefused();
        QTRY_VERIFY_WITH_TIMEOUT(again->end(), networkTimeoutMs);
        // The peer the filter takes stays connected.
        QCOMPARE(recorder.listener.peerCount(), 1);
        QVERIFY(!taken->end());
    }

    // A slow link (10 Mbit/s) paces a text out in flights a round trip apart, with or without
    // each packet held a little longer or shorter: each text still arrives whole, and the texts
    // one after another on the connection kept open are told apart.
    void textPacedOutBySlowLinkArrivesWhole_data() {
        QTest::addColumn<int>("jitterMs");
        QTest::newRow("20 ms each way") << 0;
        QTest::newRow("20 ± 5 ms each way") << 5;
    }
    void textPacedOutBySlowLinkArrivesWhole() {
        QFETCH(int, jitterMs);
        if (!m_isolated)
            QSKIP("no network of our own to make a slow link in");
        SlowLink link({std::chrono::milliseconds(20), std::chrono::milliseconds(jitterMs),
                       10 * 1000 * 1000 / 8});
        if (!link.isUp())
            QSKIP("no TUN device to be had for a slow link");
        const QList<QByteArray> texts{pattern(64 * 1024), pattern(mib)};
        Recorder recorder;
        RawClient peer(link.farSocket(), SlowLink::nearAddress(), recorder.port());
        QTRY_COMPARE_WITH_TIMEOUT(recorder.listener.peerCount(), 1, networkTimeoutMs);
        for (qsizetype i = 0; i < texts.size(); ++i) {
            // The sender blocks while the link is busy; the event loop must go on reading.
            std::thread writer([&peer, &text = texts[i]] { peer.send(text); });
            // Should the text not come, ending the connection lets a blocked writer go.
            auto joinWriter = qScopeGuard([&] {
                peer.shutdown();
                writer.join();
            });
            QVERIFY(recorder.serveUntilEvents(i + 1));
            writer.join();
            joinWriter.dismiss();
            QCOMPARE(recorder.events[i].text.size(), texts[i].size());
            QVERIFY(recorder.events[i].text == texts[i]);
        }
        QCOMPARE(recorder.events.size(), texts.size());
    }

    // A sender's pause within a text leaves the whole text; texts 150 ms
    // apart, a quick double press of the key, stay two. The part before a pause lands at
    // once all the same, and the whole replaces it. A program busy past the while a text stays
    // open (its event loop held up after the sender went on, or the first part's reader
    // holding it, as a slow clipboard may) still continues the text.
    void pausesWithinATextAndGapsBetweenTexts_data() {
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<int>("busyMs");
        QTest::addColumn<bool>("busyReader");
        QTest::addColumn<QList<QByteArray>>("texts");
        QTest::newRow("10 ms") << 10 << 0 << false << QList<QByteArray>{"onetwo"};
        QTest::newRow("80 ms") << 80 << 0 << false << QList<QByteArray>{"onetwo"};
        QTest::newRow("150 ms") << 150 << 0 << false << QList<QByteArray>{"one", "two"};
        QTest::newRow("10 ms, read 400 ms late")
            << 10 << 400 << false << QList<QByteArray>{"onetwo"};
        QTest::newRow("150 ms, read 400 ms late")
            << 150 << 400 << false << QList<QByteArray>{"one", "two"};
        QTest::newRow("10 ms, its reader busy 400 ms")
            << 10 << 400 << true << QList<QByteArray>{"onetwo"};
        QTest::newRow("150 ms, its reader busy 400 ms")
            << 150 << 400 << true << QList<QByteArray>{"one", "two"};
    }
    void pausesWithinATextAndGapsBetweenTexts() {
        QFETCH(int, pauseMs);
        QFETCH(int, busyMs);
        QFETCH(bool, busyReader);
        QFETCH(QList<QByteArray>, texts);
        Recorder recorder;
        auto peers = recorder.connectPeers(1);
        QCOMPARE(peers.size(), 1u);
        bool wentOn = false;
        const auto goOn = [&] {
            if (std::exchange(wentOn, true))
                return;
            QTest::qSleep(pauseMs);
            QVERIFY(peers[0]->send("two"));
            QTest::qSleep(busyMs);
        };
        if (busyReader)
            QObject::connect(&recorder.listener, &Listener::textReceived, goOn);
        QVERIFY(peers[0]->send("one"));
        QVERIFY(recorder.serveUntilEvents(1));
        QCOMPARE(recorder.events[0].text, QByteArray("one"));
        if (!busyReader)
            goOn();
        QVERIFY(recorder.serveUntilEvents(2));
        QCOMPARE(recorder.texts(), texts);
        QCOMPARE(recorder.events[1].extends, texts.size() == 1);
    }

    // A peer that paused within a text is one whose texts may go on: each of its texts taken at
    // a quiet is followed by textSettling(), and by textSettled() once its continuation is
    // over. A peer that writes its texts in one go has none.
    void aPausingPeersTextsAreSettled() {
        Recorder recorder;
        QStringList said;
        QObject::connect(&recorder.listener, &Listener::textReceived,
                         [&](const QByteArray& text) { said << "text " + text; });
        QObject::connect(&recorder.listener, &Listener::textExtended,
                         [&](const QByteArray& text) { said << "whole " + text; });
        QObject::connect(&recorder.listener, &Listener::textSettling, [&] { said << "settling"; });
        QObject::connect(&recorder.listener, &Listener::textSettled, [&] { said << "settled"; });
        auto peers = recorder.connectPeers(2);
        QCOMPARE(peers.size(), 2u);
        QVERIFY(peers[1]->send("apart"));
        QVERIFY(recorder.serveUntilEvents(1));
        QCOMPARE(said, QStringList{"text apart"});
        said.clear();

        QVERIFY(peers[0]->send("one"));
        QVERIFY(recorder.serveUntilEvents(2));
        QTest::qSleep(20);
        QVERIFY(peers[0]->send("two"));
        QTRY_COMPARE_WITH_TIMEOUT(said.size(), 4, networkTimeoutMs);
        QCOMPARE(said, (QStringList{"text one", "whole onetwo", "settling", "settled"}));
        said.clear();
        QVERIFY(peers[0]->send("three"));
        QTRY_COMPARE_WITH_TIMEOUT(said.size(), 3, networkTimeoutMs);
        QCOMPARE(said, (QStringList{"text three", "settling", "settled"}));
        said.clear();
        // Pauses within the rest as long as the continuation: the rest is taken as its
        // continuation ends, and is settled then.
        QVERIFY(peers[0]->send("four"));
        QVERIFY(recorder.serveUntilEvents(recorder.events.size() + 1));
        QTest::qSleep(60);
        QVERIFY(peers[0]->send("five"));
        QTest::qSleep(40);
        QVERIFY(peers[0]->send("six"));
        QTRY_VERIFY_WITH_TIMEOUT(said.last() == "settled", networkTimeoutMs);
        QCOMPARE(said.mid(0, 2), (QStringList{"text four", "settling"}));
        QCOMPARE(said.at(said.size() - 2), "whole fourfivesix");
        QCOMPARE(said.count("settled"), 1);
    }

    // A burst of peers connecting while the program is busy waits in the system's queue, each
    // connected at once, rather than being turned away to retry seconds later; all are then
    // taken and read.
    void burstOfPeersWaitsToBeAccepted() {
        constexpr int burst = 200;
        Recorder recorder;
        std::vector<std::unique_ptr<RawClient>> peers;
        // The event loop does not run meanwhile: nothing is accepted.
        for (int i = 0; i < burst; ++i) {
            const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // A request that finds the queue full would be retried, and given up after this.
            const timeval giveUp{networkTimeoutMs / 1000, 0};
            QVERIFY(::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &giveUp, sizeof giveUp) == 0);
            peers.push_back(std::make_unique<RawClient>(descriptor, in_addr{htonl(INADDR_LOOPBACK)},
                                                        quint16(0)));
            QVERIFY2(peers.back()->connectTo(recorder.port()),
                     qPrintable(QStringLiteral("peer %1 held back").arg(i)));
            QVERIFY(peers.back()->send("peer " + QByteArray::number(i)));
        }
        QTRY_COMPARE_WITH_TIMEOUT(recorder.texts().size(), burst, networkTimeoutMs);
        QCOMPARE(recorder.listener.peerCount(), burst);
    }

    // The bytes that came with the close are a text, delivered before the peer goes; a peer
    // that sent nothing brings no text.
    void peerClosing_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("bytes, then the close") << QByteArray("bye");
        QTest::newRow("the close alone") << QByteArray();
    }
    void peerClosing() {
        QFETCH(QByteArray, bytes);
        Recorder recorder;
        auto peers = recorder.connectPeers(1);
        QCOMPARE(peers.size(), 1u);
        if (!bytes.isEmpty())
            QVERIFY(peers[0]->send(bytes));
        peers[0]->close();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.listener.peerCount(), 0, networkTimeoutMs);
        if (bytes.isEmpty()) {
            QVERIFY(recorder.events.isEmpty());
            return;
        }
        QCOMPARE(recorder.events.size(), 1);
        QCOMPARE(recorder.events[0].text, bytes);
        QVERIFY(!recorder.events[0].failure);
        QCOMPARE(recorder.events[0].peers, 1);
    }

    // A reset in the middle of a text drops what came of it: the peer has not sent that text.
    // A text that had ended before the reset was delivered. The other peers go on.
    void resetPeerIsReleasedAndOthersGoOn_data() {
        QTest::addColumn<QByteArray>("whole");
        QTest::newRow("reset in the middle of the first text") << QByteArray();
        QTest::newRow("reset after a whole text") << QByteArray("whole");
    }
    void resetPeerIsReleasedAndOthersGoOn() {
        QFETCH(QByteArray, whole);
        Recorder recorder;
        auto peers = recorder.connectPeers(2);
        QCOMPARE(peers.size(), 2u);
        if (!whole.isEmpty()) {
            QVERIFY(peers[0]->send(whole));
            QTRY_COMPARE_WITH_TIMEOUT(recorder.events.size(), 1, networkTimeoutMs);
        }
        QVERIFY(peers[0]->send("partial"));
        peers[0]->reset();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.listener.peerCount(), 1, networkTimeoutMs);
        QCOMPARE(recorder.texts(), whole.isEmpty() ? QList<QByteArray>{} : QList{whole});
        QVERIFY(recorder.events.last().failure);
        QCOMPARE(*recorder.events.last().failure, (SocketError{Operation::Disconnect, ECONNRESET}));

        QVERIFY(peers[1]->send("still here"));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.texts().size(), whole.isEmpty() ? 1 : 2,
                                  networkTimeoutMs);
        QCOMPARE(recorder.texts().last(), QByteArray("still here"));
        QVERIFY(recorder.acceptFailures.isEmpty());
    }

    void peerPastTheCapIsDropped() {
        Recorder recorder;
        auto peers = recorder.connectPeers(2);
        QCOMPARE(peers.size(), 2u);
        // The peer must never go quiet. The flood waits whole in the peer's system before the
        // program reads a byte of it, and the system sends on as the program reads: no pause
        // of the test's own threads on a busy machine shows as one of the peer's. Without the
        // privilege to hold that much, a thread of its own keeps the flood coming.
        RawClient& flood = *peers[0];
        const QByteArray bytes(ByteGatherer::CapBytes + 1, 'x');
        std::thread writer;
        if (flood.holdUnsent(2 * bytes.size()))
            QVERIFY(flood.send(bytes));
        else
            writer = std::thread([&flood, &bytes] { flood.send(bytes); });
        const auto joinWriter = qScopeGuard([&] {
            flood.shutdown();
            if (writer.joinable())
                writer.join();
        });
        QTRY_COMPARE_WITH_TIMEOUT(recorder.listener.peerCount(), 1, 60000);
        QVERIFY(recorder.events.isEmpty());

        QVERIFY(peers[1]->send("ok"));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.events.size(), 1, networkTimeoutMs);
        QCOMPARE(recorder.events[0].text, QByteArray("ok"));
    }

    // Peers each under the cap may together hold no more than the program can: past the
    // bound, the one holding the most goes, and the others' texts arrive whole.
    void gatheredBytesAcrossPeersAreBounded() {
        constexpr int peerCount = 5;
        constexpr qsizetype textSize = 60 * mib; // five of them pass 256 MiB by far
        Recorder recorder;
        auto peers = recorder.connectPeers(peerCount);
        QCOMPARE(peers.size(), std::size_t{peerCount});
        std::vector<std::thread> writers;
        writers.reserve(peerCount);
        for (int i = 0; i < peerCount; ++i) {
            writers.emplace_back([peer = peers[i].get(), i] {
                const QByteArray piece(mib, static_cast<char>('a' + i));
                for (qsizetype sent = 0; sent < textSize && peer->send(piece); sent += mib) {
                }
                peer->close();
            });
        }
        const auto joinWriters = qScopeGuard([&] {
            // Should a writer still be blocked, the closed listener lets it go.
            recorder.listener.close();
            for (auto& writer : writers)
                writer.join();
        });
        QTRY_VERIFY_WITH_TIMEOUT(recorder.listener.peerCount() == 0, 120000);
        QCOMPARE(recorder.events.size(), peerCount - 1);
        QList<char> senders;
        for (const Event& event : std::as_const(recorder.events)) {
            QVERIFY(!event.failure);
            QCOMPARE(event.text.size(), textSize);
            const char sender = event.text.front();
            QVERIFY(std::all_of(event.text.cbegin(), event.text.cend(),
                                [sender](char c) { return c == sender; }));
            QVERIFY(!senders.contains(sender));
            senders << sender;
        }
    }

    // Every peer sees the end of the stream, also one whose bytes nobody has read, and the
    // program hears nothing more of them; also when the close comes from a text's own slot.
    void closingClosesEveryPeerOrderly_data() {
        QTest::addColumn<bool>("fromSlot");
        QTest::newRow("from outside") << false;
        QTest::newRow("from inside a text's signal") << true;
    }
    void closingClosesEveryPeerOrderly() {
        QFETCH(bool, fromSlot);
        Recorder recorder;
        const quint16 port = recorder.port();
        auto peers = recorder.connectPeers(3);
        QCOMPARE(peers.size(), 3u);
        // Bytes nobody has read yet must not turn the close into a reset.
        const auto closeOverUnreadBytes = [&] {
            QVERIFY(peers[1]->send("unread"));
            recorder.listener.close();
        };
        if (fromSlot) {
            connect(&recorder.listener, &Listener::textReceived, this, closeOverUnreadBytes);
            QVERIFY(peers[0]->send("close now"));
            QTRY_VERIFY_WITH_TIMEOUT(!recorder.listener.isListening(), networkTimeoutMs);
        } else {
            closeOverUnreadBytes();
        }
        QCOMPARE(recorder.listener.peerCount(), 0);
        for (auto& peer : peers) {
            QTRY_VERIFY_WITH_TIMEOUT(peer->end().has_value(), networkTimeoutMs);
            QCOMPARE(*peer->end(), 0);
        }
        QCOMPARE(recorder.events.size(), fromSlot ? 1 : 0);
        QCOMPARE(RawClient(0).connectTo(port), false);

        // Connections of this run still closing down do not keep the port.
        recorder.listener.setPort(port);
        QVERIFY(!recorder.listener.listen());
        QCOMPARE(recorder.listener.localPort(), port);
    }

    void listenFailures_data() {
        QTest::addColumn<bool>("portTaken");
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<int>("code");
        QTest::newRow("port taken") << true << Operation::Bind << EADDRINUSE;
        QTest::newRow("no descriptor left") << false << Operation::Create << EMFILE;
    }
    void listenFailures() {
        QFETCH(bool, portTaken);
        QFETCH(Operation, operation);
        QFETCH(int, code);
        Recorder first;
        Listener second;
        second.setPort(portTaken ? first.port() : 0);
        std::optional<SocketError> error;
        {
            DescriptorsExhausted exhausted;
            if (portTaken)
                exhausted.release();
            else
                QVERIFY(exhausted.isActive());
            error = second.listen();
        }
        QVERIFY(error);
        QCOMPARE(*error, (SocketError{operation, code}));
        QVERIFY(!second.isListening());
        QCOMPARE(second.localPort(), 0);
        QVERIFY(first.listener.isListening());
    }

    // One address holds no more than its cap: its oldest idle connection gives way to a new
    // one, and the others, another address's included, go on.
    void addressCapClosesItsOldestIdleConnection() {
        Recorder recorder;
        recorder.listener.setPeersPerAddress(3);
        auto peers = recorder.connectPeers(3);
        QCOMPARE(peers.size(), 3u);
        auto other = RawClient::from(INADDR_LOOPBACK + 1, recorder.port());
        QVERIFY(other);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.listener.peerCount(), 4, networkTimeoutMs);
        QVERIFY(!peers[0]->end());

        auto newest = std::make_unique<RawClient>(recorder.port());
        QTRY_VERIFY_WITH_TIMEOUT(peers[0]->end().has_value(), networkTimeoutMs);
        QCOMPARE(*peers[0]->end(), 0);
        QCOMPARE(recorder.listener.peerCount(), 4);
        peers[0] = std::move(newest);
        peers.push_back(std::move(other));
        QList<QByteArray> sent;
        for (std::size_t i = 0; i < peers.size(); ++i) {
            sent << "peer " + QByteArray::number(int(i));
            QVERIFY(peers[i]->send(sent.last()));
        }
        QTRY_COMPARE_WITH_TIMEOUT(recorder.texts().size(), sent.size(), networkTimeoutMs);
        QList<QByteArray> texts = recorder.texts();
        std::sort(texts.begin(), texts.end());
        QCOMPARE(texts, sent);
        for (auto& peer : peers)
            QVERIFY(!peer->end());
    }

    // A connection in the middle of a text never gives way to a newcomer from its address:
    // with none of them idle, the new one is refused. A slow link keeps them busy (a round
    // trip of 200 ms holds a text open for the longest quiet, a second) while each trickles a
    // byte every 50 ms.
    void addressCapRefusesANewOneWhenNoneIsIdle() {
        if (!m_isolated)
            QSKIP("no network of our own to make a slow link in");
        SlowLink link(
            {std::chrono::milliseconds(100), std::chrono::milliseconds(0), 10 * 1000 * 1000 / 8});
        if (!link.isUp())
            QSKIP("no TUN device to be had for a slow link");
        Recorder recorder;
        recorder.listener.setPeersPerAddress(2);
        std::vector<std::unique_ptr<RawClient>> busy;
        for (int i = 0; i < 2; ++i) {
            busy.push_back(std::make_unique<RawClient>(link.farSocket(), SlowLink::nearAddress(),
                                                       recorder.port()));
            QVERIFY(busy.back()->send("x"));
        }
        QVERIFY(recorder.serveUntilEvents(2));
        QCOMPARE(recorder.listener.peerCount(), 2);
        std::atomic<bool> stop = false;
        std::thread trickle([&] {
            while (!stop) {
                for (auto& peer : busy)
                    peer->send("y");
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        const auto joinTrickle = qScopeGuard([&] {
            stop = true;
            trickle.join();
        });

        RawClient newcomer(link.farSocket(), SlowLink::nearAddress(), recorder.port());
        QTRY_VERIFY_WITH_TIMEOUT(newcomer.end().has_value(), networkTimeoutMs);
        QCOMPARE(*newcomer.end(), 0);
        QCOMPARE(recorder.listener.peerCount(), 2);
        for (auto& peer : busy)
            QVERIFY(!peer->end());
    }

    // Peers can exhaust the descriptors, so a shortage is no failure to report: the oldest
    // idle peer gives way to the waiting request (others too, as far as the program's reserve
    // asks), and without one the request waits until descriptors are free again.
    void descriptorShortageIsShedSilently_data() {
        QTest::addColumn<bool>("idlePeers");
        QTest::newRow("the oldest idle peer gives way") << true;
        QTest::newRow("no idle peer: the request waits") << false;
    }
    void descriptorShortageIsShedSilently() {
        QFETCH(bool, idlePeers);
        Recorder recorder;
        auto idle = recorder.connectPeers(idlePeers ? 2 : 0);
        RawClient peer(0);
        DescriptorsExhausted exhausted;
        QVERIFY(exhausted.isActive());
        QVERIFY(peer.connectTo(recorder.port()));
        if (idlePeers) {
            QTRY_VERIFY_WITH_TIMEOUT(idle[0]->end().has_value(), networkTimeoutMs);
            QCOMPARE(*idle[0]->end(), 0);
        } else {
            // Several retries go by without a word.
            QVERIFY(!QTest::qWaitFor([&] { return !recorder.acceptFailures.isEmpty(); },
                                     int(5 * Listener::acceptRetryPause.count())));
            QCOMPARE(recorder.listener.peerCount(), 0);
        }
        exhausted.release();
        QTRY_VERIFY_WITH_TIMEOUT(recorder.listener.peerCount() >= 1, networkTimeoutMs);
        QVERIFY(peer.send("after"));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.events.size(), 1, networkTimeoutMs);
        QCOMPARE(recorder.events[0].text, QByteArray("after"));
        QVERIFY(recorder.acceptFailures.isEmpty());
    }

private:
    bool m_isolated;
};

int main(int argc, char** argv) {
    return RunInPrivateNetwork<TestListener>(argc, argv);
}

#include "tst_listener.moc"

// The link between two Lemoras over real TLS on loopback, in a network namespace of the test's
// own: both ends of this library, and the peers that are not one of them.
#include "PrivateNetwork.h"
#include "link/FrameReader.h"
#include "link/IdentityFile.h"
#include "link/LinkConfiguration.h"
#include "link/LinkListener.h"
#include "link/LinkSender.h"

#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

using peerlink::framed;
using peerlink::FrameReader;
using peerlink::Identity;
using peerlink::LinkError;
using peerlink::LinkListener;
using peerlink::LinkSender;
using namespace std::chrono_literals;

namespace {

constexpr int networkTimeoutMs = 20000;
const QHostAddress loopback(QHostAddress::LocalHost);

Identity newIdentity() {
    QTemporaryDir folder;
    return std::get<Identity>(peerlink::identityFile::load(folder.path()));
}

struct Landed {
    QByteArray text;
    QHostAddress from;
    QByteArray fingerprint;
};

// A listener on a port of the system's choice, with what it received.
class Receiver {
public:
    explicit Receiver(const Identity& identity)
        : listener(identity) {
        listener.setPort(0);
        QObject::connect(&listener, &LinkListener::textReceived,
                         [this](const QByteArray& text, const QHostAddress& from,
                                const QByteArray& fingerprint) {
                             landed.push_back({text, from, fingerprint});
                         });
    }
    bool listen() { return !listener.listen().has_value(); }
    quint16 port() const { return listener.localPort(); }
    QList<QByteArray> texts() const {
        QList<QByteArray> texts;
        for (const Landed& one : landed)
            texts.append(one.text);
        return texts;
    }

    LinkListener listener;
    std::vector<Landed> landed;
};

// Opens the sender to the port and waits until it is ready or has failed.
bool openAndWait(LinkSender& sender, quint16 port) {
    QSignalSpy ready(&sender, &LinkSender::ready);
    QSignalSpy failed(&sender, &LinkSender::failed);
    sender.open(loopback, port);
    (void)QTest::qWaitFor([&] { return !ready.isEmpty() || !failed.isEmpty(); }, networkTimeoutMs);
    if (!failed.isEmpty())
        qInfo("the link failed: %s", qPrintable(failed.first().first().value<LinkError>().detail));
    return !ready.isEmpty();
}

// The error the sender's attempt to the port ends in; none when it became ready.
std::optional<LinkError> attemptFails(LinkSender& sender, quint16 port) {
    QSignalSpy failed(&sender, &LinkSender::failed);
    if (openAndWait(sender, port) || failed.isEmpty())
        return std::nullopt;
    return failed.first().first().value<LinkError>();
}

// A TLS client of the test's own, for what LinkSender never does: a frame written in parts.
std::unique_ptr<QSslSocket> handshakenClient(const Identity& identity, quint16 port) {
    auto socket = std::make_unique<QSslSocket>();
    socket->setSslConfiguration(peerlink::linkConfiguration(identity));
    QSignalSpy encrypted(socket.get(), &QSslSocket::encrypted);
    socket->connectToHostEncrypted(loopback.toString(), port);
    // The listener is on this thread too: wait with its events served.
    if (!encrypted.wait(networkTimeoutMs))
        return nullptr;
    return socket;
}

} // namespace

class TestLink : public QObject {
    Q_OBJECT
public:
    explicit TestLink(bool isolated)
        : m_isolated(isolated) {}

private Q_SLOTS:
    void initTestCase() {
        if (!m_isolated)
            QSKIP("no private network namespace could be had");
        QVERIFY2(QSslSocket::supportsSsl(), "Qt's TLS backend is missing");
        m_mine = newIdentity();
        m_theirs = newIdentity();
    }

    // Texts of every size and content land whole and alone, each with the fingerprint of
    // the sender's certificate; the sender learns the listener's.
    void textsLandWholeWithTheSendersFingerprint_data() {
        QTest::addColumn<QList<QByteArray>>("texts");
        QTest::newRow("one word") << QList<QByteArray>{"hello"};
        QTest::newRow("Japanese UTF-8") << QList<QByteArray>{"こんにちは、世界\n"};
        QTest::newRow("every byte value") << QList<QByteArray>{[] {
            QByteArray all;
            for (int i = 0; i < 256; ++i)
                all.append(static_cast<char>(i));
            return all;
        }()};
        QTest::newRow("three in one turn, three texts") << QList<QByteArray>{"one", "two", "three"};
        QTest::newRow("1 MiB then a word")
            << QList<QByteArray>{QByteArray(1024 * 1024, 'm'), "after"};
        QTest::newRow("16 MiB") << QList<QByteArray>{QByteArray(16 * 1024 * 1024, 's')};
        QTest::newRow("at the cap") << QList<QByteArray>{QByteArray(FrameReader::maximumText, 'c')};
    }
    void textsLandWholeWithTheSendersFingerprint() {
        QFETCH(QList<QByteArray>, texts);
        Receiver receiver(m_theirs);
        QVERIFY(receiver.listen());
        LinkSender sender(m_mine);
        QVERIFY(openAndWait(sender, receiver.port()));
        QCOMPARE(sender.peerFingerprint(), m_theirs.fingerprint());
        for (const QByteArray& text : texts)
            QVERIFY(sender.send(text));
        QTRY_COMPARE_WITH_TIMEOUT(receiver.landed.size(), size_t(texts.size()), networkTimeoutMs);
        QCOMPARE(receiver.texts(), texts);
        for (const Landed& one : receiver.landed) {
            QCOMPARE(one.fingerprint, m_mine.fingerprint());
            QCOMPARE(one.from, loopback);
        }
    }

    // Each text taken whole is acknowledged with one byte, so that a sender knows what a lost
    // link lost: a part of a frame is not, and a peer that stops half-way gets no more.
    void eachWholeTextIsAcknowledged() {
        Receiver receiver(m_theirs);
        QVERIFY(receiver.listen());
        auto client = handshakenClient(m_mine, receiver.port());
        QVERIFY(client);
        client->write(framed("one") + framed("two") + framed("three").chopped(2));
        QTRY_COMPARE_WITH_TIMEOUT(receiver.landed.size(), size_t(2), networkTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(client->bytesAvailable(), qint64(2), networkTimeoutMs);
        QCOMPARE(client->readAll(), QByteArray(2, peerlink::textAcknowledged));
        client->write(framed("three").right(2));
        QTRY_COMPARE_WITH_TIMEOUT(client->bytesAvailable(), qint64(1), networkTimeoutMs);
        QCOMPARE(receiver.texts(), (QList<QByteArray>{"one", "two", "three"}));
    }

    // A link ended while its newest text is not yet acknowledged tells that it cut a text;
    // one ended once every text was taken tells only that it ended.
    void aLinkEndedBeforeTheAcknowledgementTellsACut() {
        Receiver receiver(m_theirs);
        QVERIFY(receiver.listen());
        LinkSender sender(m_mine);
        QVERIFY(openAndWait(sender, receiver.port()));
        QSignalSpy failed(&sender, &LinkSender::failed);
        QVERIFY(sender.send(QByteArray(8 * 1024 * 1024, 'c')));
        bool refusing = true;
        receiver.listener.setAcceptFilter([&refusing](const QHostAddress&) { return !refusing; });
        receiver.listener.releaseRefused();
        QVERIFY(failed.wait(networkTimeoutMs));
        QCOMPARE(failed.first().first().value<LinkError>().kind, LinkError::Kind::Cut);
        refusing = false;
        QVERIFY(openAndWait(sender, receiver.port()));
        QVERIFY(sender.send("small"));
        QTRY_COMPARE_WITH_TIMEOUT(receiver.texts(), QList<QByteArray>{"small"}, networkTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(sender.unacknowledged(), qint64(0), networkTimeoutMs);
        refusing = true;
        receiver.listener.releaseRefused();
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 2, networkTimeoutMs);
        QCOMPARE(failed.last().first().value<LinkError>().kind, LinkError::Kind::Lost);
    }

    // Past the bound on what waits, the oldest texts not yet begun give way: a text begun is
    // finished, and the newest always goes.
    void pastTheWaitingBoundTheOldestNotBegunGiveWay() {
        Receiver receiver(m_theirs);
        QVERIFY(receiver.listen());
        LinkSender sender(m_mine);
        QVERIFY(openAndWait(sender, receiver.port()));
        // Three of them fit in the bound beside the first, begun; the fourth does not.
        const qsizetype size = LinkSender::waitingBound / 3 + 1;
        const QByteArray first(size, '1'), second(size, '2'), third(size, '3'), newest(size, '4');
        for (const QByteArray& text : {first, second, third, newest})
            QVERIFY(sender.send(text));
        QVERIFY(sender.bytesToWrite() <= LinkSender::waitingBound + size);
        QTRY_COMPARE_WITH_TIMEOUT(receiver.landed.size(), size_t(3), networkTimeoutMs);
        QCOMPARE(receiver.texts(), (QList<QByteArray>{first, third, newest}));
    }

    // A port another program holds is an error to tell; the listener stays closed.
    void aPortInUseIsAListenError() {
        Receiver first(m_theirs);
        QVERIFY(first.listen());
        LinkListener second(m_theirs);
        second.setPort(first.port());
        const std::optional<LinkError> error = second.listen();
        QVERIFY(error);
        QCOMPARE(error->kind, LinkError::Kind::Listen);
        QCOMPARE(error->detail, QString::fromLocal8Bit(std::strerror(EADDRINUSE)));
        QVERIFY(!second.isListening());
        QVERIFY(first.listener.isListening());
    }

    // Texts go both ways between two installations, each with its own listener.
    void twoInstallationsExchangeTexts() {
        Receiver mine(m_mine), theirs(m_theirs);
        QVERIFY(mine.listen() && theirs.listen());
        LinkSender toTheirs(m_mine), toMine(m_theirs);
        QVERIFY(openAndWait(toTheirs, theirs.port()));
        QVERIFY(openAndWait(toMine, mine.port()));
        QVERIFY(toTheirs.send("from mine"));
        QVERIFY(toMine.send("from theirs"));
        QTRY_COMPARE_WITH_TIMEOUT(theirs.texts(), QList<QByteArray>{"from mine"}, networkTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(mine.texts(), QList<QByteArray>{"from theirs"}, networkTimeoutMs);
        QCOMPARE(theirs.landed.front().fingerprint, m_mine.fingerprint());
        QCOMPARE(mine.landed.front().fingerprint, m_theirs.fingerprint());
    }

    // A double press: the same text twice, 50 ms apart, lands twice, never joined.
    void twoTextsFiftyMillisecondsApartLandAsTwo() {
        Receiver receiver(m_theirs);
        QVERIFY(receiver.listen());
        LinkSender sender(m_mine);
        QVERIFY(openAndWait(sender, receiver.port()));
        QVERIFY(sender.send("hello"));
        QTest::qWait(50); // the time between the two presses, not a wait for anything
        QVERIFY(sender.send("hello"));
        QTRY_COMPARE_WITH_TIMEOUT(receiver.landed.size(), size_t(2), networkTimeoutMs);
        QCOMPARE(receiver.texts(), (QList<QByteArray>{"hello", "hello"}));
    }

    // A sender frozen for 0.4 s inside a text: nothing lands until its last byte is in, and
    // then the whole text.
    void aTextWithAPauseInsideLandsWhole() {
        Receiver receiver(m_theirs);
        QVERIFY(receiver.listen());
        auto client = handshakenClient(m_mine, receiver.port());
        QVERIFY(client);
        const QByteArray text = QByteArray(4 * 1024 * 1024, 'h') + QByteArray(1024, 't');
        const QByteArray frame = framed(text);
        const qsizetype half = frame.size() / 2;
        client->write(frame.first(half));
        QTRY_VERIFY_WITH_TIMEOUT(receiver.listener.heldBytes() >= half - 4, networkTimeoutMs);
        QTest::qWait(400); // the sender's freeze
        QVERIFY(receiver.landed.empty());
        client->write(frame.sliced(half));
        QTRY_COMPARE_WITH_TIMEOUT(receiver.landed.size(), size_t(1), networkTimeoutMs);
        QCOMPARE(receiver.landed.front().text, text);
        QCOMPARE(receiver.listener.heldBytes(), 0);
    }

    // A frame that stops coming and one that claims too much end that peer's connection;
    // nothing of either lands, and what came whole before stays landed.
    void aStalledOrOversizedFrameEndsItsConnection_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("a frame that stops") << framed("whole") + framed("cut").chopped(1);
        QTest::newRow("a header that stops") << framed("whole") + QByteArray("\0\0", 2);
        QTest::newRow("a claim past the cap")
            << framed("whole") + QByteArray("\x04\0\0\1", 4) + QByteArray(1000, 'x');
    }
    void aStalledOrOversizedFrameEndsItsConnection() {
        QFETCH(QByteArray, bytes);
        Receiver receiver(m_theirs);
        receiver.listener.setFrameSilence(300ms);
        QVERIFY(receiver.listen());
        auto client = handshakenClient(m_mine, receiver.port());
        QVERIFY(client);
        QSignalSpy closed(client.get(), &QSslSocket::disconnected);
        client->write(bytes);
        QVERIFY(closed.wait(networkTimeoutMs));
        QCOMPARE(receiver.texts(), QList<QByteArray>{"whole"});
        QTRY_COMPARE_WITH_TIMEOUT(receiver.listener.peerCount(), 0, networkTimeoutMs);
        QCOMPARE(receiver.listener.heldBytes(), 0);
    }

    // Past the bound on the bytes held across peers, the peer holding the most is dropped;
    // the other's text still lands whole.
    void theBytesHeldAcrossPeersAreBounded() {
        constexpr qsizetype mib = 1024 * 1024;
        Receiver receiver(m_theirs);
        receiver.listener.setHeldBound(3 * mib);
        QVERIFY(receiver.listen());
        auto small = handshakenClient(m_mine, receiver.port());
        auto large = handshakenClient(m_mine, receiver.port());
        QVERIFY(small && large);
        const QByteArray smallText(1 * mib, 's'), largeText(4 * mib, 'l');
        small->write(framed(smallText).chopped(1));
        QTRY_VERIFY_WITH_TIMEOUT(receiver.listener.heldBytes() >= mib - 1, networkTimeoutMs);
        QSignalSpy largeClosed(large.get(), &QSslSocket::disconnected);
        large->write(framed(largeText));
        QVERIFY(largeClosed.wait(networkTimeoutMs));
        QVERIFY(receiver.listener.heldBytes() <= 3 * mib);
        small->write(framed(smallText).last(1));
        QTRY_COMPARE_WITH_TIMEOUT(receiver.landed.size(), size_t(1), networkTimeoutMs);
        QCOMPARE(receiver.landed.front().text, smallText);
    }

    // A pinned fingerprint lets only that certificate through; a man in the middle
    // presenting another one is refused before any text is written to it.
    void aPinnedFingerprintRefusesAnyOtherCertificate_data() {
        QTest::addColumn<bool>("pinTheListener");
        QTest::addColumn<bool>("manInTheMiddle");
        QTest::newRow("pinned, the paired host") << true << false;
        QTest::newRow("pinned, a man in the middle") << true << true;
        QTest::newRow("not pinned, any Lemora") << false << true;
    }
    void aPinnedFingerprintRefusesAnyOtherCertificate() {
        QFETCH(bool, pinTheListener);
        QFETCH(bool, manInTheMiddle);
        const Identity middle = newIdentity();
        Receiver receiver(manInTheMiddle ? middle : m_theirs);
        QVERIFY(receiver.listen());
        LinkSender sender(m_mine);
        if (pinTheListener)
            sender.setPinnedFingerprint(m_theirs.fingerprint());
        QSignalSpy failed(&sender, &LinkSender::failed);
        const bool refused = pinTheListener && manInTheMiddle;
        QCOMPARE(openAndWait(sender, receiver.port()), !refused);
        // A text handed over now is never written to the refused host.
        const bool taken = sender.send("secret");
        QCOMPARE(taken, !refused);
        if (refused) {
            QCOMPARE(failed.size(), 1);
            const auto error = failed.first().first().value<LinkError>();
            QCOMPARE(error.kind, LinkError::Kind::WrongCertificate);
            QCOMPARE(error.message(), QByteArray("ペアリングした相手の証明書ではありません"));
            QCOMPARE(sender.state(), LinkSender::State::Closed);
            QTRY_COMPARE_WITH_TIMEOUT(receiver.listener.peerCount(), 0, networkTimeoutMs);
            QVERIFY(receiver.landed.empty());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(receiver.texts(), QList<QByteArray>{"secret"},
                                      networkTimeoutMs);
        }
    }

    // A text handed over while the link is being made goes once it is up: the newest one.
    void aTextKeptWhileConnectingGoesOnceReady() {
        Receiver receiver(m_theirs);
        QVERIFY(receiver.listen());
        LinkSender sender(m_mine);
        QSignalSpy ready(&sender, &LinkSender::ready);
        sender.open(loopback, receiver.port());
        QCOMPARE(sender.state(), LinkSender::State::Connecting);
        QVERIFY(sender.send("older"));
        QVERIFY(sender.send("newest"));
        QVERIFY(ready.wait(networkTimeoutMs));
        QTRY_COMPARE_WITH_TIMEOUT(receiver.texts(), QList<QByteArray>{"newest"}, networkTimeoutMs);
        LinkSender closed(m_mine);
        QVERIFY(!closed.send("nowhere"));
    }

    // What the sender's failures say, so that the raw wire can be taken at once, or after a
    // bound, or not at all.
    void aHostWithoutALinkFailsByKind_data() {
        QTest::addColumn<int>("peer");
        QTest::addColumn<LinkError::Kind>("kind");
        QTest::newRow("nothing listens") << 0 << LinkError::Kind::Refused;
        QTest::newRow("a raw listener that closes") << 1 << LinkError::Kind::NotALink;
        QTest::newRow("a raw listener that writes text") << 2 << LinkError::Kind::NotALink;
        QTest::newRow("a listener that never answers") << 3 << LinkError::Kind::NoAnswer;
    }
    void aHostWithoutALinkFailsByKind() {
        QFETCH(int, peer);
        QFETCH(LinkError::Kind, kind);
        QTcpServer server;
        QVERIFY(server.listen(loopback));
        const quint16 port = server.serverPort();
        std::vector<std::unique_ptr<QTcpSocket>> accepted;
        QObject::connect(&server, &QTcpServer::newConnection, [&] {
            std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
            if (peer == 1)
                socket->close();
            else if (peer == 2)
                socket->write("a text, as a raw peer sends it");
            accepted.push_back(std::move(socket));
        });
        if (peer == 0)
            server.close();
        LinkSender sender(m_mine);
        sender.setOpenBound(500ms);
        const std::optional<LinkError> error = attemptFails(sender, port);
        QVERIFY(error);
        QCOMPARE(error->kind, kind);
        QCOMPARE(sender.state(), LinkSender::State::Closed);
    }

    // Only TLS 1.3 is spoken; the listener's filter closes a peer it refuses, unread.
    void theListenerRefusesOlderTlsAndFilteredPeers_data() {
        QTest::addColumn<bool>("olderTls");
        QTest::newRow("TLS 1.2") << true;
        QTest::newRow("a peer the filter refuses") << false;
    }
    void theListenerRefusesOlderTlsAndFilteredPeers() {
        QFETCH(bool, olderTls);
        Receiver receiver(m_theirs);
        QByteArray filtered;
        receiver.listener.setPeerFilter([&](const QHostAddress&, const QByteArray& fingerprint) {
            filtered = fingerprint;
            return false;
        });
        QVERIFY(receiver.listen());
        QSslSocket client;
        QSslConfiguration configuration = peerlink::linkConfiguration(m_mine);
        if (olderTls)
            configuration.setProtocol(QSsl::TlsV1_2);
        client.setSslConfiguration(configuration);
        QSignalSpy closed(&client, &QSslSocket::disconnected);
        QSignalSpy encrypted(&client, &QSslSocket::encrypted);
        QObject::connect(&client, &QSslSocket::encrypted,
                         [&] { client.write(framed("unwanted")); });
        client.connectToHostEncrypted(loopback.toString(), receiver.port());
        QTRY_VERIFY_WITH_TIMEOUT(client.state() == QAbstractSocket::UnconnectedState,
                                 networkTimeoutMs);
        QCOMPARE(encrypted.size(), olderTls ? 0 : 1);
        QCOMPARE(filtered, olderTls ? QByteArray() : m_mine.fingerprint());
        QTRY_COMPARE_WITH_TIMEOUT(receiver.listener.peerCount(), 0, networkTimeoutMs);
        QVERIFY(receiver.landed.empty());
    }

    // The filters judge at accept and after the handshake; releaseRefused() judges the peers
    // already connected again, once the choices have changed, and drops what they had under
    // way.
    void theFiltersJudgeAtAcceptAndAgainOnRelease_data() {
        QTest::addColumn<bool>("refuseAtAccept");
        QTest::addColumn<bool>("byFingerprint");
        QTest::newRow("refused at accept") << true << false;
        QTest::newRow("refused later by address") << false << false;
        QTest::newRow("refused later by fingerprint") << false << true;
    }
    void theFiltersJudgeAtAcceptAndAgainOnRelease() {
        QFETCH(bool, refuseAtAccept);
        QFETCH(bool, byFingerprint);
        Receiver receiver(m_theirs);
        bool refusing = refuseAtAccept;
        int fingerprintsJudged = 0;
        receiver.listener.setAcceptFilter([&](const QHostAddress& from) {
            return from != loopback || !refusing || byFingerprint;
        });
        receiver.listener.setPeerFilter([&](const QHostAddress&, const QByteArray& fingerprint) {
            ++fingerprintsJudged;
            return fingerprint != m_mine.fingerprint() || !refusing || !byFingerprint;
        });
        QVERIFY(receiver.listen());
        LinkSender sender(m_mine);
        if (refuseAtAccept) {
            const auto error = attemptFails(sender, receiver.port());
            QVERIFY(error);
            QCOMPARE(error->kind, LinkError::Kind::NotALink);
            QCOMPARE(fingerprintsJudged, 0);
            QCOMPARE(receiver.listener.peerCount(), 0);
            return;
        }
        QVERIFY(openAndWait(sender, receiver.port()));
        QVERIFY(sender.send("before"));
        QTRY_COMPARE_WITH_TIMEOUT(receiver.texts(), QList<QByteArray>{"before"}, networkTimeoutMs);
        auto other = handshakenClient(m_theirs, receiver.port());
        QVERIFY(other);
        // Another peer with part of a text under way: refused too, that part never lands.
        other->write(framed("part").chopped(1));
        QSignalSpy failed(&sender, &LinkSender::failed);
        refusing = true;
        receiver.listener.releaseRefused();
        QVERIFY(failed.wait(networkTimeoutMs));
        QCOMPARE(failed.first().first().value<LinkError>().kind, LinkError::Kind::Lost);
        // The peer the filters still take stays.
        QCOMPARE(receiver.listener.peerCount(), byFingerprint ? 1 : 0);
        QCOMPARE(receiver.texts(), QList<QByteArray>{"before"});
    }

    // Handshakes that stall or are malformed, alone or by the hundred, from another address
    // or from the sender's own, hold nothing for long: the other peers' texts land meanwhile,
    // and every such connection is ended, at once or once its handshake is past its bound.
    void stalledHandshakesLeaveOtherPeersLanding_data() {
        QTest::addColumn<QString>("floodFrom");
        QTest::addColumn<int>("flood");
        QTest::addColumn<QByteArray>("opening");
        // Half a ClientHello, and then nothing.
        const QByteArray halfHello("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);
        // A record header that promises a ClientHello, then bytes that are none.
        const QByteArray malformed = QByteArray("\x16\x03\x01\x00\x40", 5) + QByteArray(64, '\xff');
        QTest::newRow("one stalled handshake") << QStringLiteral("127.0.0.5") << 1 << halfHello;
        QTest::newRow("a flood from another address")
            << QStringLiteral("127.0.0.5") << 300 << halfHello;
        QTest::newRow("a flood from the sender's address")
            << QStringLiteral("127.0.0.1") << 300 << halfHello;
        QTest::newRow("a flood of malformed handshakes")
            << QStringLiteral("127.0.0.5") << 300 << malformed;
        QTest::newRow("a flood of plain text")
            << QStringLiteral("127.0.0.5") << 300 << QByteArray("GET / HTTP/1.0\r\n\r\n");
    }
    void stalledHandshakesLeaveOtherPeersLanding() {
        QFETCH(QString, floodFrom);
        QFETCH(int, flood);
        QFETCH(QByteArray, opening);
        constexpr int cap = 32;
        Receiver receiver(m_theirs);
        receiver.listener.setHandshakeBound(1500ms);
        receiver.listener.setPeersPerAddress(cap);
        QVERIFY(receiver.listen());
        std::vector<std::unique_ptr<QTcpSocket>> stalled;
        for (int i = 0; i < flood; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            QVERIFY(socket->bind(QHostAddress(floodFrom)));
            socket->connectToHost(loopback, receiver.port());
            socket->write(opening);
            stalled.push_back(std::move(socket));
        }
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(stalled.begin(), stalled.end(),
                                             [](const auto& s) {
                                                 return s->state() !=
                                                        QAbstractSocket::ConnectingState;
                                             }),
                                 networkTimeoutMs);
        QVERIFY(receiver.listener.peerCount() <= cap + 1);
        LinkSender sender(m_mine);
        QVERIFY(openAndWait(sender, receiver.port()));
        QVERIFY(sender.send("still lands"));
        QTRY_COMPARE_WITH_TIMEOUT(receiver.texts(), QList<QByteArray>{"still lands"},
                                  networkTimeoutMs);
        // Past the bound only the sender's connection is left, and each stalled peer has seen
        // its connection end.
        QTRY_COMPARE_WITH_TIMEOUT(receiver.listener.peerCount(), 1, networkTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(stalled.begin(), stalled.end(),
                                             [](const auto& s) {
                                                 return s->state() ==
                                                        QAbstractSocket::UnconnectedState;
                                             }),
                                 networkTimeoutMs);
        QVERIFY(sender.send("and again"));
        QTRY_COMPARE_WITH_TIMEOUT(receiver.landed.size(), size_t(2), networkTimeoutMs);
    }

private:
    bool m_isolated;
    Identity m_mine, m_theirs;
};

int main(int argc, char** argv) {
    return RunInPrivateNetwork<TestLink>(argc, argv);
}

#include "tst_link.moc"

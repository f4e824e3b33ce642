// The destination's way chosen by what its address answers on the link port: a real TLS link
// to a listener of the test's own, and a raw listener beside it, on 127.0.0.1.
#include "core/OnceSender.h"
#include "core/PeerPolicy.h"
#include "core/RouteMemory.h"
#include "core/Sender.h"
#include "link/IdentityFile.h"
#include "link/LinkListener.h"
#include "settings/PeerSettings.h"
#include "transfer/OutgoingConnection.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using core::RouteMemory;
using core::Sender;
using peerlink::LinkListener;
using transfer::OutgoingConnection;
using Way = core::LinkRoute::Way;

namespace {

constexpr int waitMs = 20000;
const QHostAddress loopback(QHostAddress::LocalHost);
const transfer::PeerAddress loopbackAddress(0x7f000001);

peerlink::Identity newIdentity() {
    QTemporaryDir folder;
    return std::get<peerlink::Identity>(peerlink::identityFile::load(folder.path()));
}

// What a peer without a Lemora's link has on the link port.
enum class LinkPortHolds { Nothing, Silence, NotALink };
// What stands where a paired host is expected.
enum class PairedPeer { Itself, AnotherCertificate, NoLink, LostMidText };

} // namespace

Q_DECLARE_METATYPE(LinkPortHolds)
Q_DECLARE_METATYPE(PairedPeer)
Q_DECLARE_METATYPE(RouteMemory::Way)
Q_DECLARE_METATYPE(Way)

class TestLinkRoute : public QObject {
    Q_OBJECT
private:
    peerlink::Identity mine;
    peerlink::Identity theirs;
    std::optional<QTemporaryDir> folder;
    std::unique_ptr<settings::PeerSettings> stored;
    std::unique_ptr<core::PeerPolicy> peers;
    RouteMemory routes;
    std::unique_ptr<LinkListener> receiver;
    QList<QByteArray> linked;
    QTcpServer raw;
    QByteArray rawArrived;
    // Stands on the link port for a peer that is no Lemora.
    std::unique_ptr<QTcpServer> stranger;
    int strangerConnections = 0;
    std::unique_ptr<OutgoingConnection> connection;
    std::unique_ptr<Sender> sender;
    QList<QByteArray> reports;

    // A sender to the raw listener and to this link port, with the installation's identity.
    void makeSender(quint16 linkPort) {
        sender.reset();
        connection = std::make_unique<OutgoingConnection>();
        connection->setHost("127.0.0.1");
        connection->setPort(raw.serverPort());
        sender = std::make_unique<Sender>(*connection, *peers, routes);
        sender->setLinkPort(linkPort);
        sender->setIdentity(mine);
        connect(sender.get(), &Sender::textWritten, this, [this](qsizetype replaced) {
            reports.append("written " + QByteArray::number(replaced));
        });
        connect(sender.get(), &Sender::keptTextDropped, this,
                [this] { reports.append("dropped"); });
        connect(sender.get(), &Sender::linkRefused, this,
                [this](const QByteArray& message) { reports.append(message); });
    }

    quint16 strangerPort(LinkPortHolds holds) {
        stranger = std::make_unique<QTcpServer>();
        if (!stranger->listen(loopback))
            return 0;
        const quint16 port = stranger->serverPort();
        if (holds == LinkPortHolds::Nothing) {
            stranger.reset();
            return port;
        }
        connect(stranger.get(), &QTcpServer::newConnection, this, [this, holds] {
            while (QTcpSocket* socket = stranger->nextPendingConnection()) {
                ++strangerConnections;
                socket->setParent(stranger.get());
                if (holds == LinkPortHolds::NotALink) {
                    socket->write("HTTP/1.0 400 Bad Request\r\n\r\n");
                    socket->disconnectFromHost();
                }
            }
        });
        return port;
    }

    // Ends the link's connections at the receiver, as a receiver that restarts does.
    void cutTheLinks() {
        bool refusing = true;
        receiver->setAcceptFilter([&refusing](const QHostAddress&) { return !refusing; });
        receiver->releaseRefused();
        refusing = false;
        receiver->setAcceptFilter({});
    }

private Q_SLOTS:
    void initTestCase() {
        mine = newIdentity();
        theirs = newIdentity();
        QVERIFY(raw.listen(loopback));
        connect(&raw, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = raw.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QIODevice::readyRead, this,
                        [this, socket] { rawArrived += socket->readAll(); });
            }
        });
    }

    void init() {
        folder.emplace();
        stored = std::make_unique<settings::PeerSettings>(
            folder->filePath(QStringLiteral("lemora-peers.conf")));
        // A raw text to this address goes in CP932 with CR LF: a link text never does.
        stored->learn(QStringLiteral("127.0.0.1"), charset::CodePage::Cp932);
        peers = std::make_unique<core::PeerPolicy>(*stored);
        routes = RouteMemory();
        receiver = std::make_unique<LinkListener>(theirs);
        receiver->setPort(0);
        QVERIFY(!receiver->listen());
        linked.clear();
        connect(receiver.get(), &LinkListener::textReceived, this,
                [this](const QByteArray& text) { linked.append(text); });
        rawArrived.clear();
        reports.clear();
        strangerConnections = 0;
    }

    void cleanup() {
        sender.reset();
        connection.reset();
        receiver.reset();
        stranger.reset();
    }

    // Another Lemora: the text handed over while the way is made goes by the link as the user
    // copied it, and the texts after it go at once, each alone; the raw wire carries nothing.
    void aLemoraGetsEveryTextByTheLinkAsItIs() {
        makeSender(receiver->localPort());
        sender->open();
        const QByteArray first = QStringLiteral("日本語\n一").toUtf8();
        QVERIFY(sender->send(first));
        QTRY_COMPARE_WITH_TIMEOUT(linked, QList<QByteArray>{first}, waitMs);
        QCOMPARE(sender->way(), Way::Link);
        QCOMPARE(routes.way(loopbackAddress), RouteMemory::Way::Link);
        QVERIFY(sender->send("two"));
        QVERIFY(sender->send("three"));
        QTRY_COMPARE_WITH_TIMEOUT(linked.size(), 3, waitMs);
        QCOMPARE(linked, (QList<QByteArray>{first, "two", "three"}));
        QCOMPARE(reports, (QList<QByteArray>{"written 0", "written 0", "written 0"}));
        QTRY_VERIFY_WITH_TIMEOUT(connection->isConnected(), waitMs);
        QCoreApplication::processEvents();
        QCOMPARE(rawArrived, QByteArray());
    }

    // A peer with no Lemora's link gets the raw text, in its code page: at once where nothing
    // listens or something else answers, and after the short wait where nothing answers.
    // Something else answering is remembered, and not tried again for a while; a refusal is
    // asked again at the next text, since a Lemora may have started there since.
    void aPeerWithoutALinkGetsTheRawText_data() {
        QTest::addColumn<LinkPortHolds>("holds");
        QTest::addColumn<RouteMemory::Way>("found");
        QTest::addColumn<Way>("wayAfter");
        QTest::newRow("nothing listens")
            << LinkPortHolds::Nothing << RouteMemory::Way::Unknown << Way::Raw;
        QTest::newRow("something else answers")
            << LinkPortHolds::NotALink << RouteMemory::Way::Raw << Way::Raw;
        // Until the attempt's own bound tells that nothing will.
        QTest::newRow("nothing answers")
            << LinkPortHolds::Silence << RouteMemory::Way::Unknown << Way::Trying;
    }
    void aPeerWithoutALinkGetsTheRawText() {
        QFETCH(LinkPortHolds, holds);
        QFETCH(RouteMemory::Way, found);
        QFETCH(Way, wayAfter);
        const quint16 port = strangerPort(holds);
        QVERIFY(port != 0);
        makeSender(port);
        sender->open();
        QVERIFY(sender->send(QStringLiteral("日本語\n").toUtf8()));
        const QByteArray inCp932 = QByteArray("\x93\xfa\x96\x7b\x8c\xea\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(rawArrived, inCp932, waitMs);
        QCOMPARE(reports, QList<QByteArray>{"written 0"});
        QCOMPARE(routes.way(loopbackAddress), found);
        QVERIFY(sender->send("next"));
        QTRY_COMPARE_WITH_TIMEOUT(rawArrived, inCp932 + "next", waitMs);
        QCOMPARE(sender->way(), wayAfter);
        if (found != RouteMemory::Way::Raw)
            return;
        const int tried = strangerConnections;
        makeSender(port);
        sender->open();
        QVERIFY(sender->send("again"));
        QTRY_COMPARE_WITH_TIMEOUT(rawArrived, inCp932 + "nextagain", waitMs);
        QCOMPARE(strangerConnections, tried);
    }

    // A Lemora that starts after the sender first asked is found at the next text.
    void aLemoraStartedSinceIsFoundAtTheNextText() {
        const quint16 port = receiver->localPort();
        receiver->close();
        makeSender(port);
        sender->open();
        QVERIFY(sender->send("before"));
        QTRY_COMPARE_WITH_TIMEOUT(rawArrived, QByteArray("before"), waitMs);
        receiver->setPort(port);
        QVERIFY(!receiver->listen());
        QVERIFY(sender->send("after"));
        QTRY_COMPARE_WITH_TIMEOUT(linked, QList<QByteArray>{"after"}, waitMs);
        QCOMPARE(rawArrived, QByteArray("before"));
    }

    // A link that goes down with a text not yet whole is opened again once and given the
    // newest text whole; where it cannot be opened again, that text goes raw.
    void aTextCutByTheLinksEndIsWrittenAgain_data() {
        QTest::addColumn<bool>("linkComesBack");
        QTest::newRow("the link opens again") << true;
        QTest::newRow("the link port closed since") << false;
    }
    void aTextCutByTheLinksEndIsWrittenAgain() {
        QFETCH(bool, linkComesBack);
        makeSender(receiver->localPort());
        sender->open();
        QVERIFY(sender->send("first"));
        QTRY_COMPARE_WITH_TIMEOUT(linked, QList<QByteArray>{"first"}, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(connection->isConnected(), waitMs);
        const QByteArray large(8 * 1024 * 1024, 'x');
        QVERIFY(sender->send(large));
        if (linkComesBack)
            cutTheLinks();
        else
            receiver.reset();
        if (linkComesBack) {
            QTRY_COMPARE_WITH_TIMEOUT(linked.size(), 2, waitMs);
            QVERIFY(linked.last() == large);
            QCOMPARE(rawArrived, QByteArray());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(rawArrived.size(), large.size(), waitMs);
            QVERIFY(rawArrived == large);
        }
        // Written again: told again.
        QCOMPARE(reports, (QList<QByteArray>{"written 0", "written 0", "written 0"}));
    }

    // A link the receiver ended while idle is opened again for the next text.
    void aLinkEndedWhileIdleIsOpenedForTheNextText() {
        makeSender(receiver->localPort());
        sender->open();
        QVERIFY(sender->send("first"));
        QTRY_COMPARE_WITH_TIMEOUT(linked, QList<QByteArray>{"first"}, waitMs);
        QSignalSpy changed(sender.get(), &Sender::wayChanged);
        cutTheLinks();
        QTRY_COMPARE_WITH_TIMEOUT(sender->way(), Way::Ended, waitMs);
        QVERIFY(sender->send("second"));
        QTRY_COMPARE_WITH_TIMEOUT(linked, (QList<QByteArray>{"first", "second"}), waitMs);
        QCOMPARE(rawArrived, QByteArray());
        QVERIFY(!changed.isEmpty());
    }

    // A paired host is sent to by the link alone, presenting the certificate it was paired
    // with: whatever stands in its place, nothing goes raw, and the text not sent is told.
    void aPairedHostGoesByTheLinkAlone_data() {
        QTest::addColumn<PairedPeer>("peer");
        QTest::addColumn<QList<QByteArray>>("told");
        QTest::newRow("itself") << PairedPeer::Itself << QList<QByteArray>{"written 0"};
        QTest::newRow("another certificate")
            << PairedPeer::AnotherCertificate
            << QList<QByteArray>{"ペアリングした相手の証明書ではありません", "dropped"};
        QTest::newRow("no link on its port") << PairedPeer::NoLink << QList<QByteArray>{"dropped"};
        QTest::newRow("lost mid-text, its port closed since")
            << PairedPeer::LostMidText << QList<QByteArray>{"written 0", "dropped"};
    }
    void aPairedHostGoesByTheLinkAlone() {
        QFETCH(PairedPeer, peer);
        QFETCH(QList<QByteArray>, told);
        const QByteArray pinned = peer == PairedPeer::AnotherCertificate
                                      ? newIdentity().fingerprint()
                                      : theirs.fingerprint();
        QVERIFY(stored->pair("127.0.0.1", pinned));
        makeSender(peer == PairedPeer::NoLink ? strangerPort(LinkPortHolds::Nothing)
                                              : receiver->localPort());
        sender->open();
        const Way settled =
            peer == PairedPeer::Itself || peer == PairedPeer::LostMidText ? Way::Link : Way::Ended;
        QTRY_COMPARE_WITH_TIMEOUT(sender->way(), settled, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(connection->isConnected(), waitMs);
        QVERIFY(sender->isPaired());
        const QByteArray text(peer == PairedPeer::LostMidText ? 8 * 1024 * 1024 : 5, 'p');
        // A paired host's link that is down is tried again for each text.
        QVERIFY(sender->send(text));
        if (peer == PairedPeer::LostMidText)
            receiver.reset();
        QTRY_COMPARE_WITH_TIMEOUT(reports.size(), told.size(), waitMs);
        QCOMPARE(reports, told);
        if (peer == PairedPeer::Itself)
            QTRY_COMPARE_WITH_TIMEOUT(linked, QList<QByteArray>{text}, waitMs);
        QCOMPARE(linked.size(), peer == PairedPeer::Itself ? 1 : 0);
        QCOMPARE(rawArrived, QByteArray());
    }

    // A text handed over while a paired destination opens anew waits for its link.
    void aPairedHostsTextWaitsForItsLinkWhileOpening() {
        QVERIFY(stored->pair("127.0.0.1", theirs.fingerprint()));
        makeSender(receiver->localPort());
        sender->open();
        QTRY_COMPARE_WITH_TIMEOUT(sender->way(), Way::Link, waitMs);
        sender->close();
        sender->open();
        QVERIFY(sender->send("reopened"));
        QTRY_COMPARE_WITH_TIMEOUT(linked, QList<QByteArray>{"reopened"}, waitMs);
        QCOMPARE(reports, QList<QByteArray>{"written 0"});
        QCOMPARE(rawArrived, QByteArray());
    }

    // The tray's 送信先 chooses the way as the destination does, and its link ends once the
    // receiver has the text.
    void aTextSentOnceGoesByTheLinkToo() {
        core::OnceSender once(*peers, routes);
        once.setLinkPort(receiver->localPort());
        once.setIdentity(mine);
        QSignalSpy written(&once, &core::OnceSender::textWritten);
        QSignalSpy dropped(&once, &core::OnceSender::textDropped);
        const QByteArray large(4 * 1024 * 1024, 'y');
        QVERIFY(once.send("127.0.0.1", raw.serverPort(), large));
        QTRY_COMPARE_WITH_TIMEOUT(linked.size(), 1, waitMs);
        QVERIFY(linked.first() == large);
        QTRY_COMPARE_WITH_TIMEOUT(receiver->peerCount(), 0, waitMs);
        QCOMPARE(written.count(), 1);
        QCOMPARE(dropped.count(), 0);
        QCOMPARE(rawArrived, QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestLinkRoute)
#include "tst_linkroute.moc"

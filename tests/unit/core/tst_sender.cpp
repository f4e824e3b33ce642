#include "core/PeerPolicy.h"
#include "core/Sender.h"

#include "transfer/OutgoingConnection.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using core::Sender;
using transfer::OutgoingConnection;
using State = OutgoingConnection::State;

namespace {

constexpr int waitMs = 10000;

enum class Abandon { Close, OpenAgain, OpenWithoutHost, Failure, Destroy };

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
    std::unique_ptr<OutgoingConnection> connection;
    std::unique_ptr<Sender> sender;
    QTcpServer server;
    // What each connection the listener took brought, and whether it has ended.
    QList<std::pair<QByteArray, bool>> arrived;
    QList<QByteArray> reports;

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
        sender = std::make_unique<Sender>(*connection, *peers);
        connect(sender.get(), &Sender::keptTextDropped, this,
                [this] { reports.append("kept text dropped"); });
        connect(connection.get(), &OutgoingConnection::failed, this,
                [this] { reports.append("failed"); });
        arrived.clear();
        reports.clear();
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

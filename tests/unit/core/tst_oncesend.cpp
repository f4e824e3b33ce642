#include "FakeProgram.h"
#include "core/Program.h"

#include "transfer/OutgoingConnection.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using core::Program;
using core::Status;

namespace {

constexpr int waitMs = 10000;

// A listener on 127.0.0.1 that gathers what each connection sends, and sees it end.
class Peer : public QObject {
public:
    Peer() {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = server.nextPendingConnection();
            const qsizetype index = texts.size();
            texts.append(QByteArray());
            connect(socket, &QTcpSocket::readyRead, this,
                    [this, socket, index] { texts[index] += socket->readAll(); });
            connect(socket, &QTcpSocket::disconnected, this, [this] { ++ended; });
        });
    }
    QTcpServer server;
    QList<QByteArray> texts;
    int ended = 0;
};

} // namespace

// The tray's 送信先: the clipboard's text goes once to a recent host on a connection of its
// own, which ends once the text is written; the destination's connection stays as it was.
class TestOnceSend : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<Program> program;
    FakeClipboard* clipboard = nullptr;

private Q_SLOTS:
    void init() { program = programWithFakes(clipboard); }
    void cleanup() { program.reset(); }

    void recentHostsAreTheLatestTyped() {
        program->setDestination("start");
        QVERIFY(program->recentDestinations().isEmpty());
        for (const QByteArray host : {"a", "b", "A", "c", "d", "e", "f"})
            program->destinationLeft(host);
        QCOMPARE(program->recentDestinations(), QList<QByteArray>({"f", "e", "d", "c", "A"}));
    }

    void aTextGoesOnceAndTheDestinationStays() {
        Peer destination;
        Peer other;
        program->setDestination("127.0.0.1");
        program->connection().setPort(destination.server.serverPort());
        program->openConnection();
        QTRY_COMPARE_WITH_TIMEOUT(destination.texts.size(), 1, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(program->connection().isConnected(), waitMs);

        // The other host listens on the destination's port number, on another address.
        other.server.close();
        QVERIFY(other.server.listen(QHostAddress(QStringLiteral("127.0.0.2")),
                                    destination.server.serverPort()));
        clipboard->offered = "once";
        program->sendClipboardTo("127.0.0.2");
        QTRY_COMPARE_WITH_TIMEOUT(other.texts, QList<QByteArray>{"once"}, waitMs);
        QCOMPARE(program->status(), std::optional(Status::Sent));
        QTRY_COMPARE_WITH_TIMEOUT(other.ended, 1, waitMs);

        // The destination is as it was, and the next 送信 goes there.
        QCOMPARE(program->connection().host(), QByteArray("127.0.0.1"));
        QVERIFY(program->connection().isConnected());
        clipboard->offered = "usual";
        program->sendClipboard();
        QTRY_COMPARE_WITH_TIMEOUT(destination.texts.first(), QByteArray("usual"), waitMs);
        QCOMPARE(other.texts.size(), 1);
    }

    void aHostThatCannotBeReachedLeavesNothingSent() {
        Peer gone;
        const quint16 port = gone.server.serverPort();
        gone.server.close();
        program->connection().setPort(port);
        clipboard->offered = "lost";
        program->sendClipboardTo("127.0.0.1");
        QTRY_COMPARE_WITH_TIMEOUT(program->status(), std::optional(Status::Ready), waitMs);
    }
};

QTEST_GUILESS_MAIN(TestOnceSend)
#include "tst_oncesend.moc"

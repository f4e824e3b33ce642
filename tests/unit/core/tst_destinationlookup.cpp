#include "FakeProgram.h"
#include "NameServer.h"
#include "PrivateNetwork.h"
#include "core/PeerChoices.h"
#include "core/Program.h"

#include "transfer/Listener.h"
#include "transfer/OutgoingConnection.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <arpa/inet.h>
#include <memory>

namespace {

constexpr int waitMs = 10000;
// The resolver asks the test's name server, and waits long before it asks again.
constexpr char resolvConf[] = "nameserver 127.0.0.1\noptions timeout:30 attempts:2\n";
constexpr char destination[] = "peer.lemora.test";

in_addr address(const char* dotted) {
    in_addr result{};
    ::inet_pton(AF_INET, dotted, &result);
    return result;
}

} // namespace

// Taking the destination's texts alone, with a destination whose name comes to stand for
// another address, over a name server of the test's own in a network of its own.
class TestDestinationLookup : public QObject {
    Q_OBJECT
public:
    TestDestinationLookup(bool isolated, bool privateResolver)
        : m_ready(isolated && privateResolver) {}

private:
    // A peer on the given loopback address: whether the program took its text.
    struct Peer {
        QTcpSocket socket;
        bool ended = false;
    };
    std::unique_ptr<Peer> connectFrom(const char* from) {
        auto peer = std::make_unique<Peer>();
        connect(&peer->socket, &QAbstractSocket::disconnected, this,
                [p = peer.get()] { p->ended = true; });
        if (!peer->socket.bind(QHostAddress(QString::fromLatin1(from))))
            return nullptr;
        peer->socket.connectToHost(QHostAddress::LocalHost, program->listener().localPort());
        return peer;
    }

    bool m_ready;
    FakeClipboard* clipboard = nullptr;
    std::unique_ptr<core::Program> program;
    QTcpServer server;

private Q_SLOTS:
    void init() {
        if (!m_ready)
            QSKIP("no network and name server of our own");
        QVERIFY(server.isListening() || server.listen(QHostAddress::AnyIPv4));
        program = programWithFakes(clipboard);
        program->choosePeers(destination, {.sendCodePage = settings::SendCodePage::Automatic,
                                           .acceptFrom = settings::AcceptFrom::DestinationOnly});
        program->setDestination(destination);
        program->connection().setPort(server.serverPort());
        program->listener().setPort(0);
        program->openListener();
    }
    void cleanup() { program.reset(); }

    // A refused peer has the name looked up again: the address the name now stands for is
    // taken from then on, and the one it stood for is let go. A burst of refused peers asks
    // the name server once.
    void aRefusedPeerHasTheNameLookedUpAgain() {
        NameServer names;
        QVERIFY(names.isUp());
        names.hold(destination);
        program->openConnection();
        QTRY_COMPARE_WITH_TIMEOUT(names.waiting().size(), 1, waitMs);
        names.answer(names.waiting().first(), address("127.0.0.2"));
        QTRY_VERIFY_WITH_TIMEOUT(program->connection().isConnected(), waitMs);

        const auto before = connectFrom("127.0.0.2");
        QVERIFY(before);
        QTRY_COMPARE_WITH_TIMEOUT(program->listener().peerCount(), 1, waitMs);

        // The name now stands for 127.0.0.3: its first connection is refused, and has the
        // name asked again.
        const auto refused = connectFrom("127.0.0.3");
        QVERIFY(refused);
        QTRY_VERIFY_WITH_TIMEOUT(refused->ended, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(names.waiting().size(), 1, waitMs);
        const auto alsoRefused = connectFrom("127.0.0.4");
        QVERIFY(alsoRefused);
        QTRY_VERIFY_WITH_TIMEOUT(alsoRefused->ended, waitMs);
        names.answer(names.waiting().first(), address("127.0.0.3"));
        QTRY_COMPARE_WITH_TIMEOUT(program->connection().addresses(),
                                  QList<transfer::PeerAddress>{transfer::PeerAddress(0x7f000003)},
                                  waitMs);
        // The address the name no longer stands for is let go.
        QTRY_VERIFY_WITH_TIMEOUT(before->ended, waitMs);

        const auto taken = connectFrom("127.0.0.3");
        QVERIFY(taken);
        QVERIFY(taken->socket.waitForConnected(waitMs));
        taken->socket.write("from the new address");
        taken->socket.disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(program->lastReceived().bytes, QByteArray("from the new address"),
                                  waitMs);
        // The burst asked once.
        QVERIFY(names.waiting().isEmpty());
        QVERIFY(!names.askedAgain());
    }
};

int main(int argc, char** argv) {
    return RunInPrivateNetwork<TestDestinationLookup>(argc, argv, resolvConf);
}

#include "tst_destinationlookup.moc"

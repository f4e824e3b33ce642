#include "FakeClipboard.h"
#include "FakeShortcut.h"
#include "PrivateNetwork.h"
#include "core/LinkPort.h"
#include "core/Program.h"
#include "link/IdentityFile.h"
#include "link/LinkSender.h"
#include "transfer/Listener.h"
#include "transfer/OutgoingConnection.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using core::Program;
using peerlink::LinkSender;
using settings::AcceptFrom;

namespace {

constexpr int waitMs = 20000;
const QHostAddress loopback(QHostAddress::LocalHost);

} // namespace

// Texts that come over the link land as the raw wire's do, under the same choice of whose
// texts are taken; the link port's own troubles leave the program working without it.
class TestLinkReceiving : public QObject {
    Q_OBJECT
public:
    explicit TestLinkReceiving(bool isolated)
        : m_isolated(isolated) {}

private:
    bool m_isolated;
    std::unique_ptr<Program> program;
    FakeClipboard* clipboard = nullptr;
    QList<QByteArray> errors;
    QTemporaryDir settingsFolder;
    QTemporaryDir senderFolder;
    std::optional<peerlink::Identity> senderIdentity;
    QTcpServer rawPeer;

    void openLinkOnAnyPort() {
        program->link().setPort(0);
        program->link().open(settingsFolder.path(), false);
        QVERIFY2(program->link().isListening(), qPrintable(program->link().description()));
    }

    // A copy elsewhere sends one text over a link of its own; true when the link came up.
    bool sendOverLink(const QByteArray& text, LinkSender& sender) {
        QSignalSpy ready(&sender, &LinkSender::ready);
        QSignalSpy failed(&sender, &LinkSender::failed);
        sender.open(loopback, program->link().localPort());
        sender.send(text);
        return QTest::qWaitFor([&] { return ready.count() + failed.count() > 0; }, waitMs) &&
               ready.count() == 1;
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_isolated)
            QSKIP("needs a network namespace of its own");
        QVERIFY(rawPeer.listen(loopback));
        senderIdentity =
            std::get<peerlink::Identity>(peerlink::identityFile::load(senderFolder.path()));
    }

    void init() {
        auto fakeClipboard = std::make_unique<FakeClipboard>();
        clipboard = fakeClipboard.get();
        program = std::make_unique<Program>(Program::Parts{
            .shortcut = std::make_unique<FakeShortcut>(), .clipboard = std::move(fakeClipboard)});
        connect(program.get(), &Program::errorToShow, this,
                [this](const QByteArray& message) { errors.append(message); });
        errors.clear();
        program->setReceiveIntoClipboard(true);
    }
    void cleanup() { program.reset(); }

    // UTF-8 from another copy, unconverted: line ends and all, where the raw wire would judge
    // its code page.
    void aLinkTextLandsAsARawOneDoes() {
        openLinkOnAnyPort();
        const QByteArray text = QStringLiteral("パスワード\r\nsecond line\n").toUtf8();
        LinkSender sender(*senderIdentity);
        QVERIFY(sendOverLink(text, sender));
        QTRY_COMPARE_WITH_TIMEOUT(program->lastReceived().bytes, text, waitMs);
        QCOMPARE(program->lastReceived().codePage, std::nullopt);
        QCOMPARE(program->status(), core::Status::Received);
        QCOMPARE(clipboard->puts.size(), 1);
        QCOMPARE(clipboard->puts.first().text, text);
        QCOMPARE(clipboard->puts.first().codePage, std::nullopt);
        QCOMPARE(program->history().entries().size(), 1);
        QVERIFY(errors.isEmpty());
    }

    // Two texts in quick succession stay two: their bounds come with them.
    void backToBackTextsStayApart() {
        openLinkOnAnyPort();
        LinkSender sender(*senderIdentity);
        QVERIFY(sendOverLink("one", sender));
        QVERIFY(sender.send("two"));
        QTRY_COMPARE_WITH_TIMEOUT(program->history().entries().size(), 2, waitMs);
        QCOMPARE(program->history().entries().at(0).text.bytes, QByteArray("two"));
        QCOMPARE(program->history().entries().at(1).text.bytes, QByteArray("one"));
    }

    void whoseTextsAreTaken_data() {
        QTest::addColumn<AcceptFrom>("acceptFrom");
        QTest::addColumn<bool>("fromDestination");
        QTest::addColumn<bool>("taken");
        QTest::newRow("everyone, another host") << AcceptFrom::Everyone << false << true;
        QTest::newRow("destination only, the destination")
            << AcceptFrom::DestinationOnly << true << true;
        QTest::newRow("destination only, another host")
            << AcceptFrom::DestinationOnly << false << false;
    }
    void whoseTextsAreTaken() {
        QFETCH(AcceptFrom, acceptFrom);
        QFETCH(bool, fromDestination);
        QFETCH(bool, taken);
        program->setDestination(fromDestination ? "127.0.0.1" : "192.0.2.1");
        program->connection().setPort(rawPeer.serverPort());
        if (fromDestination) {
            program->openConnection();
            QTRY_VERIFY_WITH_TIMEOUT(program->connection().isConnected(), waitMs);
        }
        program->choosePeers("127.0.0.1", {.acceptFrom = acceptFrom});
        openLinkOnAnyPort();
        LinkSender sender(*senderIdentity);
        if (taken) {
            QVERIFY(sendOverLink("taken", sender));
            QTRY_COMPARE_WITH_TIMEOUT(program->lastReceived().bytes, QByteArray("taken"), waitMs);
        } else {
            // Closed at accept, before the handshake: the sender hears of it.
            QVERIFY(!sendOverLink("refused", sender));
            QCOMPARE(program->link().listener()->peerCount(), 0);
            QVERIFY(program->lastReceived().bytes.isEmpty());
        }
        QVERIFY(errors.isEmpty());
    }

    // With ペアリングした相手だけ, a raw peer and a Lemora not paired are both closed unread: the
    // raw one at accept, the link once its certificate is seen; a choice made while they are
    // connected ends them too.
    void pairedOnlyClosesRawAndUnpairedPeers() {
        program->openListener();
        openLinkOnAnyPort();
        LinkSender before(*senderIdentity);
        QVERIFY(sendOverLink("before", before));
        QTRY_COMPARE_WITH_TIMEOUT(program->lastReceived().bytes, QByteArray("before"), waitMs);
        QTcpSocket rawBefore;
        rawBefore.connectToHost(loopback, transfer::transferPort);
        QVERIFY(rawBefore.waitForConnected(waitMs));
        QTRY_COMPARE_WITH_TIMEOUT(program->listener().peerCount(), 1, waitMs);

        QSignalSpy lost(&before, &LinkSender::failed);
        program->choosePeers("localhost", {.acceptFrom = AcceptFrom::PairedOnly});
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(rawBefore.state(), QAbstractSocket::UnconnectedState, waitMs);

        QTcpSocket raw;
        raw.connectToHost(loopback, transfer::transferPort);
        QVERIFY(raw.waitForConnected(waitMs));
        raw.write("raw text");
        QTRY_COMPARE_WITH_TIMEOUT(raw.state(), QAbstractSocket::UnconnectedState, waitMs);
        LinkSender after(*senderIdentity);
        QSignalSpy refused(&after, &LinkSender::failed);
        sendOverLink("after", after);
        QTRY_COMPARE_WITH_TIMEOUT(refused.count(), 1, waitMs);
        QCOMPARE(program->listener().peerCount(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(program->link().listener()->peerCount(), 0, waitMs);
        QCOMPARE(program->lastReceived().bytes, QByteArray("before"));
        QCOMPARE(program->history().entries().size(), 1);
        QVERIFY(errors.isEmpty());
    }

    // The identity is made at first use, private to the user, in the folder named; a folder
    // that is to be made is made first.
    void theIdentityIsMadeInTheSettingsFolder() {
        const QString folder = settingsFolder.filePath(QStringLiteral("made/lemora"));
        program->link().setPort(0);
        program->link().open(folder, true);
        QVERIFY(program->link().isListening());
        const QFileInfo file(folder + QStringLiteral("/lemora-link.pem"));
        QVERIFY(file.isFile());
        QCOMPARE(file.permissions() &
                     ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFile::Permissions());
    }

    // A port already taken or an identity that cannot be had: the program goes on without the
    // link, and only --verbose says so.
    void withoutTheLinkNothingIsShown_data() {
        QTest::addColumn<bool>("portTaken");
        QTest::addColumn<QString>("said");
        QTest::newRow("port taken") << true << QStringLiteral("none: ポート 9998 で待ち受け");
        QTest::newRow("identity unreadable") << false << QStringLiteral("none: ");
    }
    void withoutTheLinkNothingIsShown() {
        QFETCH(bool, portTaken);
        QFETCH(QString, said);
        QTcpServer taker;
        QTemporaryDir folder;
        if (portTaken) {
            QVERIFY(taker.listen(QHostAddress::Any));
            program->link().setPort(taker.serverPort());
        } else {
            program->link().setPort(0);
            QFile damaged(folder.filePath(QStringLiteral("lemora-link.pem")));
            QVERIFY(damaged.open(QIODevice::WriteOnly));
            damaged.write("not a key\n");
        }
        QSignalSpy opened(&program->link(), &core::LinkPort::opened);
        program->link().open(folder.path(), false);
        QCOMPARE(opened.count(), 1);
        QVERIFY(!program->link().isListening());
        QVERIFY2(program->link().description().startsWith(said),
                 qPrintable(program->link().description()));
        QVERIFY(errors.isEmpty());
    }
};

int main(int argc, char** argv) {
    return RunInPrivateNetwork<TestLinkReceiving>(argc, argv);
}

#include "tst_linkreceiving.moc"

// Pairing between two ends over real TLS on loopback, in a network namespace of the test's
// own: what each side keeps, and how a peer's requests are bounded.
#include "PrivateNetwork.h"
#include "core/Pairing.h"
#include "link/IdentityFile.h"
#include "link/LinkListener.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

using core::Pairing;
using Result = Pairing::Result;
using peerlink::Identity;
using namespace std::chrono_literals;

namespace {

constexpr int waitMs = 20000;
const QHostAddress loopback(QHostAddress::LocalHost);

Identity newIdentity() {
    QTemporaryDir folder;
    return std::get<Identity>(peerlink::identityFile::load(folder.path()));
}

// One side: its peers file, its identity, its pairing and what that told.
struct Side {
    explicit Side(const QString& path)
        : settings(path)
        , identity(newIdentity())
        , pairing(settings) {
        pairing.setIdentity(&identity);
        QObject::connect(&pairing, &Pairing::codeReady,
                         [this](const QByteArray& code, const QString& peer) {
                             codes.append(code);
                             peers.append(peer);
                         });
        QObject::connect(&pairing, &Pairing::finished,
                         [this](Result result) { results.append(result); });
    }

    settings::PeerSettings settings;
    Identity identity;
    Pairing pairing;
    QList<QByteArray> codes;
    QList<QString> peers;
    QList<Result> results;
};

} // namespace

class TestPairing : public QObject {
    Q_OBJECT
public:
    explicit TestPairing(bool isolated)
        : m_isolated(isolated) {}

private:
    bool m_isolated;
    QTemporaryDir m_folder;
    std::unique_ptr<Side> asking;
    std::unique_ptr<Side> asked;
    std::unique_ptr<peerlink::LinkListener> listener;

    // Another side asking the asked one, beside `asking`.
    std::unique_ptr<Side> another() {
        auto side = std::make_unique<Side>(m_folder.filePath(QStringLiteral("another.conf")));
        side->pairing.setPort(listener->localPort());
        return side;
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_isolated)
            QSKIP("no private network namespace could be had");
    }

    void init() {
        QFile::remove(m_folder.filePath(QStringLiteral("asking.conf")));
        QFile::remove(m_folder.filePath(QStringLiteral("asked.conf")));
        asking = std::make_unique<Side>(m_folder.filePath(QStringLiteral("asking.conf")));
        asked = std::make_unique<Side>(m_folder.filePath(QStringLiteral("asked.conf")));
        asked->pairing.setRest(1500ms);
        listener = std::make_unique<peerlink::LinkListener>(asked->identity);
        listener->setPort(0);
        listener->setPairingHandler([this](QSslSocket* socket) {
            asked->pairing.offered(socket, "127.0.0.1", QStringLiteral("bob (127.0.0.1)"));
        });
        QVERIFY(!listener->listen().has_value());
        asking->pairing.setPort(listener->localPort());
    }

    void cleanup() {
        listener.reset();
        asking.reset();
        asked.reset();
    }

    // Both confirmed: each keeps the other's fingerprint, the asking one for the host as typed,
    // the asked one for the host it was told; both saw the same code.
    void bothConfirmedKeepEachOther() {
        asking->pairing.ask("Alice-PC", loopback);
        QTRY_COMPARE_WITH_TIMEOUT(asked->codes.size(), 1, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(asking->codes.size(), 1, waitMs);
        QCOMPARE(asking->codes, asked->codes);
        QCOMPARE(asked->peers, QList<QString>{QStringLiteral("bob (127.0.0.1)")});
        asked->pairing.confirm();
        QTest::qWait(0);
        QVERIFY(asked->results.isEmpty()); // the other user has not answered yet
        asking->pairing.confirm();
        QTRY_COMPARE_WITH_TIMEOUT(asking->results, QList<Result>{Result::Paired}, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(asked->results, QList<Result>{Result::Paired}, waitMs);
        QCOMPARE(asking->settings.pairedFingerprint("alice-pc"), asked->identity.fingerprint());
        QCOMPARE(asked->settings.pairedFingerprint("127.0.0.1"), asking->identity.fingerprint());
        QVERIFY(!asking->pairing.isBusy());
        QVERIFY(!asked->pairing.isBusy());
    }

    // Requests while one is shown are closed unseen, and the one shown goes on. A refused
    // request keeps nothing; another soon after is closed unseen, and one after the rest is
    // shown again.
    void aPeerRaisesOneDialogAtATime() {
        asking->pairing.ask("Alice-PC", loopback);
        QTRY_COMPARE_WITH_TIMEOUT(asked->codes.size(), 1, waitMs);
        // A flood of requests meanwhile.
        std::vector<std::unique_ptr<Side>> flood;
        for (int i = 0; i < 16; ++i) {
            flood.push_back(another());
            flood.back()->pairing.ask("Alice-PC", loopback);
        }
        for (const auto& side : flood)
            QTRY_COMPARE_WITH_TIMEOUT(side->results, QList<Result>{Result::Refused}, waitMs);
        QCOMPARE(asked->codes.size(), 1);
        QVERIFY(asked->pairing.isBusy());
        QVERIFY(asking->results.isEmpty());

        asked->pairing.refuse();
        QCOMPARE(asked->results, QList<Result>{Result::Refused});
        QTRY_COMPARE_WITH_TIMEOUT(asking->results, QList<Result>{Result::Refused}, waitMs);
        asking->pairing.ask("Alice-PC", loopback);
        QTRY_COMPARE_WITH_TIMEOUT(asking->results.size(), 2, waitMs);
        QCOMPARE(asking->results.last(), Result::Refused);
        QCOMPARE(asked->codes.size(), 1);

        // Asked again and again until the rest is over, which it is in a while.
        QElapsedTimer resting;
        resting.start();
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (!asking->pairing.isBusy())
                    asking->pairing.ask("Alice-PC", loopback);
                return asked->codes.size() == 2;
            },
            waitMs));
        QVERIFY(resting.elapsed() >= asked->pairing.rest().count() - 1000);
        QVERIFY(asking->settings.pairings().isEmpty());
        QVERIFY(asked->settings.pairings().isEmpty());
    }

    // No answer within the bound ends both sides, with nothing kept.
    void anUnansweredPairingTimesOut() {
        asked->pairing.setBound(300ms);
        asking->pairing.ask("Alice-PC", loopback);
        asking->pairing.confirm();
        QTRY_COMPARE_WITH_TIMEOUT(asked->results, QList<Result>{Result::TimedOut}, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(asking->results, QList<Result>{Result::Refused}, waitMs);
        QVERIFY(asked->settings.pairings().isEmpty());
        QVERIFY(asking->settings.pairings().isEmpty());
    }

    // What cannot be asked fails, told from the event loop.
    void whatCannotBeAskedFails_data() {
        QTest::addColumn<bool>("identity");
        QTest::addColumn<bool>("address");
        QTest::newRow("no identity") << false << true;
        QTest::newRow("no address") << true << false;
    }
    void whatCannotBeAskedFails() {
        QFETCH(bool, identity);
        QFETCH(bool, address);
        if (!identity)
            asking->pairing.setIdentity(nullptr);
        asking->pairing.ask("Alice-PC", address ? loopback : QHostAddress());
        QVERIFY(asking->results.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(asking->results, QList<Result>{Result::Failed}, waitMs);
        QVERIFY(asked->codes.isEmpty());
    }
};

int main(int argc, char** argv) {
    return RunInPrivateNetwork<TestPairing>(argc, argv);
}

#include "tst_pairing.moc"
